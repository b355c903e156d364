// Finding the data files: how many directory entries match a file pattern, and their names.
//
// The pattern is a wildcard pattern on 8.3 names ("*.LGD"), optionally after a directory
// ("sub/*.LGD"). Only regular files whose names fit 8.3 are matched, without regard to letter
// case: "*" stands for the rest of its part of the name, "?" for one character. Directories,
// symbolic links, devices, FIFOs and sockets are never matched. Entries come in the order the
// directory holds them, names in the letter case the directory holds them, without directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Number of matching entries; 0 when none match, when the pattern is empty or longer than
// 78 characters, and when reading the directory fails at any point. Stops rising at 32767.
std::int16_t CountMatchingFiles(const std::string& pattern);

// Element 0 holds the pattern; the names of the matching entries are written over the
// first 12 characters of elements 1, 2, ... (blank-filled to 12; later characters are kept).
// The fill stops at the vector's last element, at an element shorter than 12 characters (left
// untouched, as are all after it), and when reading the directory fails.
void ReadMatchingNames(std::vector<std::string>& names);
