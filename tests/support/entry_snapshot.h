// What can be seen of a directory's entries from outside, to tell that something changed none
// of them: each entry's bytes (of a file up to 64 MiB; a larger, sparse one is told by its size
// and times alone), inode, times and mode.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/files.h"

struct EntryState {
  std::string bytes;
  long long size = 0;
  ino_t inode = 0;
  long long modified = 0;  // nanoseconds
  long long changed = 0;
  mode_t mode = 0;
  bool operator==(const EntryState&) const = default;
};

inline std::map<std::string, EntryState> Snapshot(const std::string& directory) {
  std::map<std::string, EntryState> entries;
  for (const std::string& name : DirectoryNames(directory)) {
    std::string path = directory + "/" + name;
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    EntryState& entry = entries[name];
    // A large (sparse) file is told by its size and times alone.
    constexpr off_t LargestRead = 64 << 20;
    if (S_ISREG(info.st_mode) && info.st_size <= LargestRead) entry.bytes = ReadFileBytes(path);
    entry.size = info.st_size;
    entry.inode = info.st_ino;
    entry.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    entry.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    entry.mode = info.st_mode;
  }
  return entries;
}
