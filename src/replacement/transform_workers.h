// What the record transform and the look at records share: the block size, the number of
// workers a run of blocks gets, each worker's page-aligned block buffers, and how a worker's
// share ended. Not for other callers: they go through record_transform.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/call_site.h"
#include "platform/files.h"
#include "replacement/record_transform.h"
#include "replacement/watch.h"

// Records per transfer: for 117-byte records 936 KiB read and for 164-byte ones 1.3 MiB written
// per system call. A multiple of 4096 records, so that every block starts on a page boundary in
// both files whatever their record lengths.
constexpr std::int32_t RecordsPerBlock = RecordsPerTransfer;
static_assert(RecordsPerBlock % 4096 == 0);
// A block is one chunk of the watched file's content checksum.
static_assert(ContentChunkBytes(1) == RecordsPerBlock);

// Large files are transformed by a few workers at once, each on its own run of whole blocks: the
// copies in and out of the file cache then run side by side. More than four gained nothing
// (they contend for the same cache and disk queue); a worker needs a few blocks to be worth its
// thread; one processor gets one worker, on the calling thread.
constexpr int MostWorkers = 4;

// Only where both files lie on a file system known to take parallel writes; one worker
// elsewhere (FUSE, network, unknown).
int WorkerCount(std::int64_t blocks, FileHandle source, FileHandle target);

// One worker's block of source records and one of target records, page-aligned so that the
// copies in and out of the file cache run on whole pages. Kept from file to file; the target
// block remembers which start record its first `started` records hold, so a run of files with
// the same transform fills it once.
class BlockBuffers {
 public:
  char* Source(std::size_t bytes) { return Ensure(source_, sourceBytes_, bytes); }

  char* Target(int recordLength, std::int32_t records, std::string_view start) {
    const std::size_t bytes = static_cast<std::size_t>(recordLength) * RecordsPerBlock;
    if (bytes > targetBytes_ || recordLength != startLength_ || start != startBytes_) {
      started_ = 0;
      startLength_ = recordLength;
      startBytes_ = start;
    }
    char* target = Ensure(target_, targetBytes_, bytes);
    for (; started_ < records; ++started_) {
      char* record = target + static_cast<std::size_t>(started_) * recordLength;
      if (start.empty()) {
        std::memset(record, 0, recordLength);
      } else {
        std::memcpy(record, start.data(), recordLength);
      }
    }
    return target;
  }

 private:
  static char* Ensure(char*& buffer, std::size_t& have, std::size_t bytes);

  char* source_ = nullptr;
  std::size_t sourceBytes_ = 0;
  char* target_ = nullptr;
  std::size_t targetBytes_ = 0;
  std::int32_t started_ = 0;
  int startLength_ = 0;
  std::string startBytes_;
};

// Worker w's buffers; the reading of ReadRecordBlocks uses the first worker's.
extern std::array<BlockBuffers, MostWorkers> WorkerBuffers;

// How a worker's share ended: the RunError of its failed transfer and the place of that call,
// or 0.
struct WorkerOutcome {
  int runError = 0;
  CallSite where;
  bool openedElsewhere = false;      // another program opened the source file: the work is given up
  bool givenUp = false;              // the check said no
  RecordCounts counts{};             // the check's, over the records this worker looked at
  std::uint64_t contentSum = 0;      // the source's chunk checksums of the blocks it read
  std::int64_t recordsSummed = 0;    // the records of those blocks
  std::int64_t recordsLookedAt = 0;  // for LookAtRecords: the records its check was given
};
