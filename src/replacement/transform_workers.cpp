/*
 * Settles how many workers share a run of blocks, and grows the page-aligned buffers they reuse.
 */
#include "replacement/transform_workers.h"

#include <algorithm>
#include <new>

#include "platform/worker_threads.h"

namespace {

constexpr std::size_t PageSize = 4096;

constexpr std::int64_t BlocksPerWorkerAtLeast = 4;

}  // namespace

int WorkerCount(std::int64_t blocks, FileHandle source, FileHandle target) {
  static const int processors = AvailableProcessors();
  // Rounded down: 7 blocks give one worker, 11 give two, 0 still one.
  std::int64_t byBlocks = std::max<std::int64_t>(1, blocks / BlocksPerWorkerAtLeast);
  if (byBlocks == 1 || !ParallelWritesSafe(source) || !ParallelWritesSafe(target)) return 1;
  return static_cast<int>(std::min<std::int64_t>({MostWorkers, processors, byBlocks}));
}

char* BlockBuffers::Ensure(char*& buffer, std::size_t& have, std::size_t bytes) {
  // Growing loses the old contents, so Target refills its start records then.
  if (bytes > have) {
    ::operator delete (buffer, std::align_val_t{PageSize});
    // Cleared before allocating, so that a throwing new leaves no pointer to freed memory.
    buffer = nullptr;
    have = 0;
    buffer = static_cast<char*>(::operator new (bytes, std::align_val_t{PageSize}));
    have = bytes;
  }
  return buffer;
}

std::array<BlockBuffers, MostWorkers> WorkerBuffers;
