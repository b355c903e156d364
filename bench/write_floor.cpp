// The disk's share of a conversion, without the conversion: writes a new file of the given size
// the way the program writes its scratch file (space reserved first, blocks of 8192 new records,
// writeback started every 8 blocks, one sync at the end), from a buffer filled once, and reads
// nothing. The time of this alone is the least any conversion of that output size can take
// here with the same durability.
//
//   write_floor NEW_FILE BYTES
//
// NEW_FILE must not exist; it is left behind for the caller to remove.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/log_records.h"
#include "platform/file_cache_hints.h"
#include "platform/files.h"

namespace {

constexpr std::uint64_t BlockBytes = 8192ULL * LogRecordNewSize;
constexpr std::uint64_t WritebackBytes = 8 * BlockBytes;

int Fail(const char* what) {
  std::fprintf(stderr, "write_floor: %s failed\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor NEW_FILE BYTES\n");
    return 2;
  }
  const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
  FileHandle handle;
  if (CreateExclusiveFile(argv[1], handle) != FileError::None) return Fail("create");
  if (ReserveFileSpace(handle, bytes) != FileError::None) return Fail("reserve");
  const std::vector<char> block(BlockBytes, ' ');
  std::uint64_t unsent = 0;
  for (std::uint64_t at = 0; at < bytes; at += BlockBytes) {
    const std::uint64_t count = std::min(BlockBytes, bytes - at);
    if (WriteFileAt(handle, at, block.data(), count) != FileError::None) return Fail("write");
    if (at + count - unsent >= WritebackBytes) {
      StartWriteback(handle, unsent, at + count - unsent);
      unsent = at + count;
    }
  }
  if (SyncFileHandle(handle) != FileError::None) return Fail("sync");
  if (CloseFileHandle(handle) != FileError::None) return Fail("close");
  return 0;
}
