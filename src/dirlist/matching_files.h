// Finding the data files: how many directory entries match a file pattern, and what they are.
//
// The pattern is a wildcard pattern on DOS names ("*.LGD"), optionally after a directory
// ("sub/*.LGD"), matched without regard to letter case: "*" stands for the rest of its part of
// the name, "?" for exactly one character, and the extension follows a name's last dot. Every
// entry whose name matches is found, whatever its kind and whether or not its name is a DOS
// short name, so that the caller can say why it passes over one. Entries come in the order the
// directory holds them, names in the letter case the directory holds them, without directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry found by the listing.
struct MatchingFile {
  std::string name;          // empty in an element the listing did not fill
  bool shortName = false;    // the name is a DOS short name (8.3)
  bool regularFile = false;  // not a directory, symbolic link, FIFO, socket or device
};

// Number of matching entries; 0 when none match, when the pattern is empty or longer than
// 78 characters, and when reading the directory fails at any point.
std::int64_t CountMatchingFiles(const std::string& pattern);

// Fills files[0], files[1], ... with the matching entries in directory order. The fill stops
// at the vector's last element (the directory may have grown since the count) and when reading
// the directory fails; the elements after the last one filled are left as they were.
void ReadMatchingNames(const std::string& pattern, std::vector<MatchingFile>& files);
