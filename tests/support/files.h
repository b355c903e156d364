// Whole files and directory listings for tests, free of any test framework (fuzz targets and
// tools can use them too). A file that cannot be read or written throws std::runtime_error
// naming the path, which fails the test that asked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file's bytes; throws when it cannot be opened.
std::string ReadFileBytes(const std::string& path);
// The file's bytes, or an empty string when it cannot be opened: for a file that may not be
// there yet, such as one another process is about to write.
std::string ReadFileIfAny(const std::string& path);
// Creates or truncates the file and writes the bytes; throws when that fails.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// True when the path names anything, a dangling link included.
bool FileExists(const std::string& path);

// The names in a directory in the order the system lists them (the order the program converts
// them in), without "." and "..". Empty when the directory cannot be read.
std::vector<std::string> ListingOrder(const std::string& directory);
// The same names, sorted.
std::vector<std::string> DirectoryNames(const std::string& directory = ".");

// Which of the first `pages` pages of the open file are in the system's file cache now (through
// mincore on a mapping of them); throws when the file cannot be mapped.
std::vector<bool> CachedPages(int fd, std::size_t pages);
