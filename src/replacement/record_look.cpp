// The look at records for a caller that only reads them (LookAtRecords, ReadRecordBlocks in
// record_look.h): the transform's blocks, workers and buffers, without a target.
#include "replacement/record_look.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "platform/worker_threads.h"
#include "replacement/transform_workers.h"

namespace {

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
                                    stopWhenAsked, WorkerBuffers[w], stop);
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

void ReadRecordBlocks(int fileNumber, std::int64_t recordCount, std::int32_t recordsPerBlock,
                      const RecordBlockVisitor& eachBlock, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordsPerBlock < 1 || recordsPerBlock > RecordsPerBlock) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
  char* block =
      WorkerBuffers[0].Source(static_cast<std::size_t>(file.recordLength) * RecordsPerBlock);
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
