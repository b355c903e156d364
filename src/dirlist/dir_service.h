// The directory search service as the listing routines use it: find first and find next over
// SearchName, each found entry's name left in FindBuffer.
#pragma once

#include <cstdint>
#include <string>

constexpr int SearchNameBytes = 80;
constexpr int LongestSpecification = SearchNameBytes - 2;  // 78 characters and the zero byte
constexpr int FindBufferBytes = 43;
constexpr int FoundNameOffset = 30;  // zero-terminated name of at most 12 characters
constexpr int FoundNameLength = 12;

// Read-only, hidden, system and archive: every plain file, but no directory or volume label.
// On this platform: regular files only.
constexpr std::uint8_t SearchAttributeMask = 0x27;

// Error codes of the service.
constexpr int FileNotFoundCode = 2;
constexpr int PathNotFoundCode = 3;
constexpr int AccessDeniedCode = 5;
constexpr int NoMoreFilesCode = 18;
constexpr int DriveNotReadyCode = 21;

extern std::uint8_t SearchName[SearchNameBytes];
extern std::uint8_t FindBuffer[FindBufferBytes];

// Copies the pattern and a zero byte into SearchName; fails for an empty pattern
// or one longer than LongestSpecification.
bool MakeSearchName(const std::string& pattern);

enum class DirServiceRequest { FindFirst, FindNext };

enum class DirServiceResult {
  Success,      // an entry was found; its name is in FindBuffer
  Failure,      // the service failed with errorCode
  FailureExit,  // a device error was trapped: the running routine goes to its failure exit
};

struct DirServiceOutcome {
  DirServiceResult result;
  int errorCode;
};

// Performs one request. Find first searches the directory part of SearchName (up to its last
// "/"; the current directory without one) for the first matching entry, find next for the next.
DirServiceOutcome CallDirService(DirServiceRequest request);

// Lets go of the directory the last search had open.
void EndDirService();
