/*
 * Hands byte ranges of open files to the kernel's cache calls and ignores their results.
 */
#include "platform/file_cache_hints.h"

#include <fcntl.h>

#include "platform/system_calls.h"

void StartWriteback(FileHandle handle, std::uint64_t offset, std::uint64_t bytes) {
  // A length of 0 would mean everything from the offset to the end of the file.
  if (bytes == 0) return;
  FileCalls.sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(bytes),
                            SYNC_FILE_RANGE_WRITE);
}

void DropCachedRange(FileHandle handle, std::uint64_t offset, std::uint64_t bytes) {
  if (bytes == 0) return;
  FileCalls.posix_fadvise(handle, static_cast<off_t>(offset), static_cast<off_t>(bytes),
                          POSIX_FADV_DONTNEED);
}
