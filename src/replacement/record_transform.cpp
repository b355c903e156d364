#include "replacement/record_transform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <span>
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
constexpr std::int64_t WritebackBytes = std::int64_t{8} * RecordsPerBlock * 164;  // 10.5 MiB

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

// The two open files of a transform, its parts and what every worker shares.
struct TransformFiles {
  int source;
  int target;
  std::span<const TransformPart> parts;
  // The number of each part's first block among all the transform's blocks (counted from 0),
  // and after the last part's, the number of blocks.
  std::array<std::int64_t, MostTransformParts + 1> firstBlocks{};
  // Where the watch compares the source's content before the replacement (see WatchDataFile):
  // the workers add up its checksum from the blocks they read, and keep them in the cache for
  // that comparison.
  bool checksummed = false;
  FileHandle sourceHandle = -1;
  std::int64_t sourceBytes = 0;  // the source's length when it was opened

  std::int64_t Blocks() const { return firstBlocks[parts.size()]; }
};

// One block of a transform: records of one part, read from the source at sourceAt, written to
// the target at targetAt; `index` is its number among all the blocks, and the number of its
// chunk of the content checksum.
struct TransformBlock {
  std::size_t part;
  std::int64_t index;
  std::int64_t inPart;  // its number among its part's blocks
  std::int32_t records;
  std::int64_t sourceAt;
  std::int64_t targetAt;
};

TransformBlock BlockOf(const TransformFiles& files, std::int64_t index) {
  std::size_t p = 0;
  while (index >= files.firstBlocks[p + 1]) ++p;
  const TransformPart& part = files.parts[p];
  const std::int64_t inPart = index - files.firstBlocks[p];
  const std::int64_t first = inPart * RecordsPerBlock;
  return TransformBlock{
      p,
      index,
      inPart,
      static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, part.records - first)),
      part.sourceStart + first * part.sourceLength,
      part.targetStart + first * part.targetLength};
}

// The chunks the workers add the content checksum up in: each part's blocks.
ContentChunks ChunksOf(std::span<const TransformPart> parts) {
  const auto chunk = [](const TransformPart& part) {
    return static_cast<std::size_t>(ContentChunkBytes(part.sourceLength));
  };
  if (parts.size() == 1) return ContentChunks{0, 1, chunk(parts[0])};
  return ContentChunks{static_cast<std::uint64_t>(parts[1].sourceStart), chunk(parts[0]),
                       chunk(parts[1])};
}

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

// Adds to `sum` the checksum of the source's chunk that `block` is (read into `chunk`, which has
// room for one chunk: its part's records in a whole block), as ChunkedContentChecksum reads it
// with ChunksOf(parts). A chunk ends where its part does, and the last part's at the source's
// length (a last record past it reads as zero bytes, which are not the file's); after the last
// record, the bytes no record holds are read here, so that the chunks cover the whole file.
// 0, or the RunError of that read.
int AddSourceChunks(const TransformFiles& files, const TransformBlock& block, char* chunk,
                    std::uint64_t& sum) {
  const TransformPart& part = files.parts[block.part];
  const bool lastPart = block.part + 1 == files.parts.size();
  const std::int64_t chunkBytes = ContentChunkBytes(part.sourceLength);
  const std::int64_t partEnd =
      lastPart ? files.sourceBytes
               : std::min(files.sourceBytes, files.parts[block.part + 1].sourceStart);
  std::int64_t start = block.sourceAt;
  std::int64_t held =
      std::clamp<std::int64_t>(partEnd - start, 0, std::int64_t{block.records} * part.sourceLength);
  const bool last = lastPart && block.index + 1 == files.Blocks();
  auto index = static_cast<std::uint64_t>(block.index);
  for (;;) {
    const std::int64_t chunkEnd = std::min(chunkBytes, partEnd - start);
    if (last && held < chunkEnd) {
      std::size_t got = 0;
      const FileError error =
          ReadFileAt(files.sourceHandle, static_cast<std::uint64_t>(start + held), chunk + held,
                     static_cast<std::size_t>(chunkEnd - held), got);
      if (error != FileError::None) return TransferRunError(error);
      held += static_cast<std::int64_t>(got);
    }
    if (held > 0) sum += ChunkChecksum(chunk, static_cast<std::size_t>(held), index);
    // A whole chunk with more of the file after it: the next one lies wholly after the records.
    if (!last || held < chunkBytes || start + held >= files.sourceBytes) return 0;
    start += chunkBytes;
    held = 0;
    ++index;
  }
}

// Transforms blocks first .. end - 1 (counted from 0 over all the parts), one at a time; stops
// early when another worker has failed or another program has opened the source file (that
// program waits until the run lets go of it). Source records read are dropped from the cache at
// once: they are not read again, and this spares freeing them all when the source file is replaced.
// The cache keeps pages in units of up to 2 MiB and drops only whole units, so each drop covers
// everything read so far, not just the last block. A stop asked for by the user (Ctrl+C) or a
// signal ends the share after the block under way.
WorkerOutcome TransformBlocks(const TransformFiles& files, std::int64_t first, std::int64_t end,
                              BlockBuffers& buffers, const std::atomic<bool>& stop) {
  int longest = 0;
  for (const TransformPart& part : files.parts) longest = std::max(longest, part.sourceLength);
  char* source = buffers.Source(static_cast<std::size_t>(longest) * RecordsPerBlock);
  WorkerOutcome outcome;
  if (first >= end) return outcome;
  const std::int64_t readFrom = BlockOf(files, first).sourceAt;
  std::int64_t unsent = BlockOf(files, first).targetAt;  // written and not yet sent to the disk
  for (std::int64_t index = first; index < end && !stop && InterruptingSignal() == 0; ++index) {
    if (!DataFileWatchHeld(files.source)) {
      outcome.openedElsewhere = true;
      return outcome;
    }
    const TransformBlock block = BlockOf(files, index);
    const TransformPart& part = files.parts[block.part];
    const auto sourceBytes = static_cast<std::size_t>(block.records) * part.sourceLength;
    const auto targetBytes = static_cast<std::size_t>(block.records) * part.targetLength;
    if (int error = ReadBytesOrError(files.source, static_cast<std::uint64_t>(block.sourceAt),
                                     source, sourceBytes)) {
      outcome.runError = error;
      outcome.where = CallSite::Current();
      return outcome;
    }
    // The content compared before the replacement is read again there: from the cache.
    if (!files.checksummed) {
      ForgetBytesRead(files.source, static_cast<std::uint64_t>(readFrom),
                      static_cast<std::uint64_t>(block.sourceAt - readFrom) + sourceBytes);
    }
    const char* written = source;  // a part without a transform is copied as it is
    if (part.transform != nullptr) {
      const RecordTransform& transform = *part.transform;
      if (transform.check != nullptr && !transform.check(source, block.records, outcome.counts)) {
        outcome.givenUp = true;
        return outcome;
      }
      char* target = buffers.Target(part.targetLength, block.records, transform.targetStart);
      transform.records(source, target, block.records);
      written = target;
    }
    if (int error = WriteBytesOrError(files.target, static_cast<std::uint64_t>(block.targetAt),
                                      written, targetBytes)) {
      outcome.runError = error;
      outcome.where = CallSite::Current();
      return outcome;
    }
    // After the write: the bytes after the last record are read into the source block.
    if (files.checksummed) {
      if (int error = AddSourceChunks(files, block, source, outcome.contentSum)) {
        outcome.runError = error;
        outcome.where = CallSite::Current();
        return outcome;
      }
      outcome.recordsSummed += block.records;
    }
    const std::int64_t sent = block.targetAt + static_cast<std::int64_t>(targetBytes);
    if (sent - unsent >= WritebackBytes) {
      StartBytesWriteback(files.target, static_cast<std::uint64_t>(unsent),
                          static_cast<std::uint64_t>(sent - unsent));
      unsent = sent;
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
  const RecordFileEntry& source = OpenRecordFileEntry(sourceFileNumber, where);
  const RecordFileEntry& target = OpenRecordFileEntry(targetFileNumber, where);
  const TransformPart whole{0,           0,         source.recordLength, target.recordLength,
                            recordCount, &transform};
  return TryTransformParts(sourceFileNumber, targetFileNumber, std::span(&whole, 1), where);
}

TransformOutcome TryTransformParts(int sourceFileNumber, int targetFileNumber,
                                   std::span<const TransformPart> parts, CallSite where) {
  RecordFileEntry& source = OpenRecordFileEntry(sourceFileNumber, where);
  const RecordFileEntry& target = OpenRecordFileEntry(targetFileNumber, where);
  // A last part without records has no blocks: the part before it ends the source, the bytes
  // after its records are its last block's, and its chunks run to the end of the file.
  while (parts.size() > 1 && parts.back().records == 0) parts = parts.first(parts.size() - 1);
  TransformFiles files{sourceFileNumber, targetFileNumber, parts};
  // The parts follow each other from the start of both files.
  if (parts.empty() || parts.size() > MostTransformParts) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
  std::int64_t sourceAt = 0;
  std::int64_t targetAt = 0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const TransformPart& part = parts[p];
    const bool fits =
        part.transform != nullptr
            ? part.transform->targetStart.empty() ||
                  part.transform->targetStart.size() == static_cast<std::size_t>(part.targetLength)
            : part.sourceLength == part.targetLength;
    if (!fits || part.sourceStart != sourceAt || part.targetStart != targetAt ||
        part.sourceLength < 1 || part.targetLength < 1 || part.records < 0) {
      FatalErrorReport(RunErrorArgumentOutOfRange, where);
    }
    sourceAt += part.records * part.sourceLength;
    targetAt += part.records * part.targetLength;
    files.firstBlocks[p + 1] =
        files.firstBlocks[p] + (part.records + RecordsPerBlock - 1) / RecordsPerBlock;
  }
  files.checksummed = source.contentChecked;
  files.sourceHandle = source.handle;
  files.sourceBytes = source.atOpen.size;
  std::int64_t recordCount = 0;
  for (const TransformPart& part : parts) recordCount += part.records;
  TransformOutcome outcome;
  if (recordCount > 0) {
    const std::int64_t blocks = files.Blocks();
    const int workers = WorkerCount(blocks, source.handle, target.handle);
    std::array<WorkerOutcome, MostWorkers> outcomes;
    std::atomic<bool> stop = false;
    RunOnWorkerThreads(workers, [&](int w) {
      // Worker w takes blocks w x blocks / workers up to the next worker's first.
      outcomes[w] = TransformBlocks(files, blocks * w / workers, blocks * (w + 1) / workers,
                                    Buffers[w], stop);
      if (outcomes[w].runError != 0 || outcomes[w].openedElsewhere || outcomes[w].givenUp) {
        stop = true;
      }
    });
    // The cache units that straddle two workers' runs.
    if (!files.checksummed) {
      ForgetBytesRead(sourceFileNumber, 0, static_cast<std::uint64_t>(sourceAt));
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
      source.contentChunks = ChunksOf(parts);
      source.contentChecksumTaken = true;
    }
  } else if (source.contentChecked) {
    // No record to read: the checksum of what the file holds now (less than a record).
    source.contentChunks = ChunksOf(parts.first(1));
    source.contentChecksumTaken = ChunkedContentChecksum(source.handle, source.contentChunks,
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
