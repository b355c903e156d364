// Finding the data files: the directory entries that match a file pattern, and what they are.
//
// The pattern is a wildcard pattern on DOS names ("*.LGD"), optionally after a directory
// ("sub/*.LGD"), matched without regard to letter case: "*" stands for the rest of its part of
// the name, "?" for exactly one character, and the extension follows a name's last dot. Every
// entry whose name matches is found, whatever its kind and whether or not its name is a DOS
// short name, so that the caller can say why it passes over one. Entries come in the order the
// directory holds them, names in the letter case the directory holds them, without directory.
#pragma once

#include <string>
#include <vector>

// One entry found by the listing.
struct MatchingFile {
  std::string name;
  bool shortName = false;    // the name is a DOS short name (8.3)
  bool regularFile = false;  // not a directory, symbolic link, FIFO, socket or device
  // Its owner, when it was listed, is the user the program runs as. Another user's entry that
  // cannot be opened when its turn comes (unreadable to the runner, or removed or renamed
  // since) is left alone, never a reason to stop.
  bool ownedByRunner = true;
};

enum class ListingEnd {
  Complete,     // every entry was read (none, for an unusable pattern or a missing directory)
  Refused,      // the directory may not be read: nothing listed, though it may hold entries
  DeviceError,  // reading the directory or an entry's kind failed part-way
};

// Appends every matching entry to files, in directory order, in one pass over the directory:
// each name is taken as it comes, with no count made first, so every entry that is there from
// the start of the listing to its end is found exactly once, however many are created or
// removed meanwhile. The status of every matching entry is read during the listing, so that one
// that cannot be read ends it before anything else is done. A pattern that is empty or longer
// than 78 characters, and a directory that does not exist, list nothing; a directory that may
// not be read lists nothing and ends the listing with Refused. A device error (the directory, or
// the status of one of its entries, cannot be read) ends the listing with DeviceError; files
// then holds the entries found before it, which are not all there are.
ListingEnd ReadMatchingNames(const std::string& pattern, std::vector<MatchingFile>& files);
