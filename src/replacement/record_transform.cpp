#include "replacement/record_transform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "platform/files.h"
#include "platform/worker_threads.h"
#include "replacement/watch.h"

namespace {

// Records per transfer: for 117-byte records 936 KiB read and for 164-byte ones 1.3 MiB written
// per system call. A multiple of 4096 records, so that every block starts on a page boundary in
// both files whatever their record lengths.
constexpr std::int32_t RecordsPerBlock = RecordsPerTransfer;
static_assert(RecordsPerBlock % 4096 == 0);
// A block is one chunk of the watched file's content checksum.
static_assert(ContentChunkBytes(1) == RecordsPerBlock);

constexpr std::size_t PageSize = 4096;

// The written records are sent to the disk in pieces of this size while the work goes on, so
// that the sync at the end has only the last piece to wait for.
constexpr std::int64_t RecordsPerWriteback = 8 * RecordsPerBlock;  // 10.5 MiB of 164-byte records

// Large files are transformed by a few workers at once, each on its own run of whole blocks: the
// copies in and out of the file cache then run side by side. More than four gained nothing
// (they contend for the same cache and disk queue); a worker needs a few blocks to be worth its
// thread; one processor gets one worker, on the calling thread.
constexpr int MostWorkers = 4;
constexpr std::int64_t BlocksPerWorkerAtLeast = 4;

// Only where both files lie on a file system known to take parallel writes; one worker
// elsewhere (FUSE, network, unknown).
int WorkerCount(std::int64_t blocks, FileHandle source, FileHandle target) {
  static const int processors = AvailableProcessors();
  std::int64_t byBlocks = std::max<std::int64_t>(1, blocks / BlocksPerWorkerAtLeast);
  if (byBlocks == 1 || !ParallelWritesSafe(source) || !ParallelWritesSafe(target)) return 1;
  return static_cast<int>(std::min<std::int64_t>({MostWorkers, processors, byBlocks}));
}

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
  static char* Ensure(char*& buffer, std::size_t& have, std::size_t bytes) {
    if (bytes > have) {
      ::operator delete (buffer, std::align_val_t{PageSize});
      buffer = nullptr;
      have = 0;
      buffer = static_cast<char*>(::operator new (bytes, std::align_val_t{PageSize}));
      have = bytes;
    }
    return buffer;
  }

  char* source_ = nullptr;
  std::size_t sourceBytes_ = 0;
  char* target_ = nullptr;
  std::size_t targetBytes_ = 0;
  std::int32_t started_ = 0;
  int startLength_ = 0;
  std::string startBytes_;
};

// Worker w's buffers; the reading of ReadRecordBlocks uses the first worker's.
std::array<BlockBuffers, MostWorkers> Buffers;

// The two open files of a transform and what every worker shares.
struct TransformFiles {
  int source;
  int target;
  int sourceLength;
  int targetLength;
  const RecordTransform& transform;
  // Where the watch compares the source's content before the replacement (see WatchDataFile):
  // the workers add up its checksum from the blocks they read, and keep them in the cache for
  // that comparison.
  bool checksummed = false;
  FileHandle sourceHandle = -1;
  std::int64_t sourceBytes = 0;  // the source's length when it was opened
  std::int64_t recordCount = 0;  // the records transformed
};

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

// Adds to `sum` the checksums of the source's chunks (ContentChunkBytes long, from its start)
// that the block of `records` records starting at record `block` covers, from the bytes read
// into `chunk` (room for one chunk; a block is one whole chunk). A chunk ends at the source's
// length (a last record past it reads as zero bytes, which are not the file's); after the last
// record, the bytes no record holds are read here, so that the chunks cover the whole file as
// ChunkedContentChecksum reads it. 0, or the RunError of that read.
int AddSourceChunks(const TransformFiles& files, std::int64_t block, std::int32_t records,
                    char* chunk, std::uint64_t& sum) {
  const std::int64_t chunkBytes = ContentChunkBytes(files.sourceLength);
  std::int64_t start = (block - 1) * files.sourceLength;
  std::int64_t held = std::clamp<std::int64_t>(files.sourceBytes - start, 0,
                                               std::int64_t{records} * files.sourceLength);
  const bool last = block + records > files.recordCount;
  for (;;) {
    const std::int64_t chunkEnd = std::min(chunkBytes, files.sourceBytes - start);
    if (last && held < chunkEnd) {
      std::size_t got = 0;
      const FileError error =
          ReadFileAt(files.sourceHandle, static_cast<std::uint64_t>(start + held), chunk + held,
                     static_cast<std::size_t>(chunkEnd - held), got);
      if (error != FileError::None) return TransferRunError(error);
      held += static_cast<std::int64_t>(got);
    }
    if (held > 0) {
      sum += ChunkChecksum(chunk, static_cast<std::size_t>(held),
                           static_cast<std::uint64_t>(start / chunkBytes));
    }
    // A whole chunk with more of the file after it: the next one lies wholly after the records.
    if (!last || held < chunkBytes || start + held >= files.sourceBytes) return 0;
    start += chunkBytes;
    held = 0;
  }
}

// Transforms records first .. first + count - 1 (counted from 1), one block at a time; stops
// early when another worker has failed or another program has opened the source file (that
// program waits until the run lets go of it). Source records read are dropped from the cache at
// once: they are not read again, and this spares freeing them all when the source file is replaced.
// The cache keeps pages in units of up to 2 MiB and drops only whole units, so each drop covers
// everything read so far, not just the last block. A stop asked for by the user (Ctrl+C) or a
// signal ends the share after the block under way.
WorkerOutcome TransformRecordRange(const TransformFiles& files, std::int64_t first,
                                   std::int64_t count, BlockBuffers& buffers,
                                   const std::atomic<bool>& stop) {
  const std::int64_t end = first + count;
  char* source = buffers.Source(static_cast<std::size_t>(files.sourceLength) * RecordsPerBlock);
  char* target = buffers.Target(
      files.targetLength, static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, count)),
      files.transform.targetStart);
  std::int64_t unsent = first;  // the first record written and not yet sent to the disk
  WorkerOutcome outcome;
  for (std::int64_t block = first; block < end && !stop && InterruptingSignal() == 0;
       block += RecordsPerBlock) {
    if (!DataFileWatchHeld(files.source)) {
      outcome.openedElsewhere = true;
      return outcome;
    }
    auto records = static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, end - block));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    auto firstRecord = static_cast<RecordNumber>(block);
    if (int error = ReadRecordsOrError(files.source, firstRecord, source, records)) {
      outcome.runError = error;
      outcome.where = CallSite::Current();
      return outcome;
    }
    // The content compared before the replacement is read again there: from the cache.
    if (!files.checksummed) {
      ForgetRecordsRead(files.source, static_cast<RecordNumber>(first),
                        static_cast<std::int32_t>(block + records - first));
    }
    if (files.transform.check != nullptr &&
        !files.transform.check(source, records, outcome.counts)) {
      outcome.givenUp = true;
      return outcome;
    }
    files.transform.records(source, target, records);
    if (files.checksummed) {
      if (int error = AddSourceChunks(files, block, records, source, outcome.contentSum)) {
        outcome.runError = error;
        outcome.where = CallSite::Current();
        return outcome;
      }
      outcome.recordsSummed += records;
    }
    if (int error = WriteRecordsOrError(files.target, firstRecord, target, records)) {
      outcome.runError = error;
      outcome.where = CallSite::Current();
      return outcome;
    }
    if (block + records - unsent >= RecordsPerWriteback) {
      StartRecordsWriteback(files.target, static_cast<RecordNumber>(unsent),
                            static_cast<std::int32_t>(block + records - unsent));
      unsent = block + records;
    }
  }
  return outcome;
}

// Looks at records first .. first + count - 1 (counted from 1), one block at a time, until
// another worker has failed or given up, or a stop is asked for (with stopWhenAsked).
WorkerOutcome LookAtRecordRange(int fileNumber, int recordLength, int worker, std::int64_t first,
                                std::int64_t count, const RecordLook& look, bool stopWhenAsked,
                                BlockBuffers& buffers, const std::atomic<bool>& stop) {
  char* source = buffers.Source(static_cast<std::size_t>(recordLength) * RecordsPerBlock);
  const std::int64_t end = first + count;
  WorkerOutcome outcome;
  for (std::int64_t block = first; block < end && !stop; block += RecordsPerBlock) {
    if (stopWhenAsked && InterruptingSignal() != 0) break;
    auto records = static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, end - block));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    if (int error =
            ReadRecordsOrError(fileNumber, static_cast<RecordNumber>(block), source, records)) {
      outcome.runError = error;
      outcome.where = CallSite::Current();
      return outcome;
    }
    if (!look(worker, block, source, records)) {
      outcome.givenUp = true;
      return outcome;
    }
    outcome.recordsLookedAt += records;
  }
  return outcome;
}

}  // namespace

static_assert(MostLookWorkers == MostWorkers);

TransformEnd LookAtRecords(int fileNumber, std::int64_t firstRecord, std::int64_t recordCount,
                           const RecordLook& look, bool stopWhenAsked, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordCount <= 0) return TransformEnd::Complete;
  const std::int64_t blocks = (recordCount + RecordsPerBlock - 1) / RecordsPerBlock;
  const int workers = WorkerCount(blocks, file.handle, file.handle);
  std::array<WorkerOutcome, MostWorkers> outcomes;
  std::atomic<bool> stop = false;
  RunOnWorkerThreads(workers, [&](int w) {
    // Worker w takes blocks w x blocks / workers up to the next worker's first.
    const std::int64_t first = firstRecord + blocks * w / workers * RecordsPerBlock;
    const std::int64_t end = std::min(firstRecord + recordCount,
                                      firstRecord + blocks * (w + 1) / workers * RecordsPerBlock);
    outcomes[w] = LookAtRecordRange(fileNumber, file.recordLength, w, first, end - first, look,
                                    stopWhenAsked, Buffers[w], stop);
    if (outcomes[w].runError != 0 || outcomes[w].givenUp) stop = true;
  });
  std::int64_t looked = 0;
  bool givenUp = false;
  for (int w = 0; w < workers; ++w) {
    // The first failure in file order.
    if (outcomes[w].runError != 0) FatalErrorReport(outcomes[w].runError, outcomes[w].where);
    looked += outcomes[w].recordsLookedAt;
    givenUp = givenUp || outcomes[w].givenUp;
  }
  if (givenUp) return TransformEnd::GivenUp;
  return looked < recordCount ? TransformEnd::Stopped : TransformEnd::Complete;
}

TransformOutcome TryTransformRecords(int sourceFileNumber, int targetFileNumber,
                                     std::int64_t recordCount, const RecordTransform& transform,
                                     CallSite where) {
  RecordFileEntry& source = OpenRecordFileEntry(sourceFileNumber, where);
  const RecordFileEntry& target = OpenRecordFileEntry(targetFileNumber, where);
  if (!transform.targetStart.empty() &&
      transform.targetStart.size() != static_cast<std::size_t>(target.recordLength)) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
  TransformOutcome outcome;
  if (recordCount > 0) {
    const TransformFiles files{sourceFileNumber,    targetFileNumber,   source.recordLength,
                               target.recordLength, transform,          source.contentChecked,
                               source.handle,       source.atOpen.size, recordCount};
    const std::int64_t blocks = (recordCount + RecordsPerBlock - 1) / RecordsPerBlock;
    const int workers = WorkerCount(blocks, source.handle, target.handle);
    std::array<WorkerOutcome, MostWorkers> outcomes;
    std::atomic<bool> stop = false;
    RunOnWorkerThreads(workers, [&](int w) {
      // Worker w takes blocks w x blocks / workers up to the next worker's first.
      const std::int64_t first = 1 + blocks * w / workers * RecordsPerBlock;
      const std::int64_t end =
          std::min(recordCount + 1, 1 + blocks * (w + 1) / workers * RecordsPerBlock);
      outcomes[w] = TransformRecordRange(files, first, end - first, Buffers[w], stop);
      if (outcomes[w].runError != 0 || outcomes[w].openedElsewhere || outcomes[w].givenUp) {
        stop = true;
      }
    });
    // The cache units that straddle two workers' runs.
    if (!files.checksummed) {
      ForgetRecordsRead(sourceFileNumber, 1, static_cast<std::int32_t>(recordCount));
    }
    bool openedElsewhere = false;
    bool givenUp = false;
    std::uint64_t contentSum = 0;
    std::int64_t recordsSummed = 0;
    for (int w = workers - 1; w >= 0; --w) {
      contentSum += outcomes[w].contentSum;
      recordsSummed += outcomes[w].recordsSummed;
      for (std::size_t c = 0; c < outcome.counts.size(); ++c) {
        outcome.counts[c] += outcomes[w].counts[c];
      }
      openedElsewhere = openedElsewhere || outcomes[w].openedElsewhere;
      givenUp = givenUp || outcomes[w].givenUp;
      // The first failure in file order is the last one met here.
      if (outcomes[w].runError != 0) {
        outcome.end = TransformEnd::Failed;
        outcome.runError = outcomes[w].runError;
        outcome.where = outcomes[w].where;
      }
    }
    if (outcome.end == TransformEnd::Failed) return outcome;
    if (openedElsewhere) {
      outcome.end = TransformEnd::OpenedElsewhere;
      return outcome;
    }
    if (givenUp) outcome.end = TransformEnd::GivenUp;
    // Every block was read: the checksum of the content this transform turned.
    if (files.checksummed && recordsSummed == recordCount) {
      source.contentChecksum = contentSum;
      source.contentChecksumTaken = true;
    }
  } else if (source.contentChecked) {
    // No record to read: the checksum of what the file holds now (less than a record).
    source.contentChecksumTaken =
        ChunkedContentChecksum(source.handle, ContentChunkBytes(source.recordLength),
                               source.contentChecksum) == FileError::None;
  }
  if (InterruptingSignal() != 0) outcome.end = TransformEnd::Stopped;
  return outcome;
}

void ReadRecordBlocks(int fileNumber, std::int64_t recordCount, std::int32_t recordsPerBlock,
                      const RecordBlockVisitor& eachBlock, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordsPerBlock < 1 || recordsPerBlock > RecordsPerBlock) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
  char* block = Buffers[0].Source(static_cast<std::size_t>(file.recordLength) * RecordsPerBlock);
  for (std::int64_t first = 1; first <= recordCount; first += recordsPerBlock) {
    auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(recordsPerBlock, recordCount - first + 1));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    if (int error =
            ReadRecordsOrError(fileNumber, static_cast<RecordNumber>(first), block, count)) {
      FatalErrorReport(error, where);
    }
    if (!eachBlock(block, count)) return;
  }
}
