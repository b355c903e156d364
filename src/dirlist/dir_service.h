// The directory search service as the listing routines use it: find first and find next over
// the pattern in SearchName, each found entry left in FoundEntry.
#pragma once

#include <cstddef>
#include <string>

// A pattern takes at most 78 characters, as the old search service's 80-byte name buffer held
// with its zero byte.
constexpr std::size_t LongestPattern = 78;

// The search in progress: the pattern's directory and its last component, split once.
struct SearchName {
  std::string directory;  // "." for a bare pattern
  std::string pattern;    // the wildcard pattern for the entries' names
};

// What the search service fills for every entry it finds.
struct FindBuffer {
  std::string name;    // as the directory holds it, without directory
  bool shortName;      // a DOS short name (8.3)
  bool regularFile;    // not a directory, symbolic link, FIFO, socket or device
  bool ownedByRunner;  // its owner is the user the program runs as
};

extern SearchName CurrentSearch;
extern FindBuffer FoundEntry;

// Takes the pattern for the next find first; fails for an empty pattern or one longer than
// LongestPattern.
bool MakeSearchName(const std::string& pattern);

enum class DirServiceRequest { FindFirst, FindNext };

enum class DirServiceResult {
  Success,      // an entry was found: FoundEntry holds it
  Failure,      // no entry: none (left), or no such directory
  Refused,      // find first: the directory may not be read, so its entries cannot be found
  FailureExit,  // a device error was trapped: the running routine goes to its failure exit
};

// Performs one request. Find first opens the search's directory and finds its first entry whose
// name matches the pattern, of any kind and whether or not a short name; find next the next one.
DirServiceResult CallDirService(DirServiceRequest request);

// Lets go of the directory the last search had open.
void EndDirService();
