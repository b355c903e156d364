// The record transform (TryTransformRecords, TryTransformParts in record_transform.h): the
// blocks of its parts shared out over the workers, read, turned, written and checksummed.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "platform/files.h"
#include "platform/worker_threads.h"
#include "replacement/record_transform.h"
#include "replacement/transform_workers.h"
#include "replacement/watch.h"

namespace {

// The written records are sent to the disk in pieces of this size while the work goes on, so
// that the sync at the end has only the last piece to wait for.
constexpr std::int64_t WritebackBytes = std::int64_t{8} * RecordsPerBlock * 164;  // 10.5 MiB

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

}  // namespace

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
                                    WorkerBuffers[w], stop);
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
