#include "converter/convert_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/safe_replacement.h"
#include "datetime/date_field_to_day_number.h"
#include "platform/worker_threads.h"

namespace {

constexpr int DataFileNumber = 1;
constexpr int ScratchFileNumber = 2;
constexpr int LayoutCheckFileNumber = 3;

// Records per transfer: 936 KiB read and 1.3 MiB written per system call. A multiple of 4096
// records, so that every block starts on a page boundary in both files.
constexpr std::int32_t RecordsPerBlock = 8192;
static_assert(RecordsPerBlock % 4096 == 0);

constexpr std::size_t PageSize = 4096;

// One block of old records and one of new ones, page-aligned so that the copies in and out of
// the file cache run on whole pages. The new records' added text is blank from the start and is
// never written again: the conversion rewrites only the bytes before it.
struct BlockBuffers {
  LogRecordOld* old = nullptr;
  LogRecordNew* converted = nullptr;
};

BlockBuffers MakeBlockBuffers() {
  BlockBuffers buffers;
  buffers.old = static_cast<LogRecordOld*>(
      ::operator new (sizeof(LogRecordOld) * RecordsPerBlock, std::align_val_t{PageSize}));
  buffers.converted = static_cast<LogRecordNew*>(
      ::operator new (sizeof(LogRecordNew) * RecordsPerBlock, std::align_val_t{PageSize}));
  for (std::int32_t i = 0; i < RecordsPerBlock; ++i) {
    AssignFixed(buffers.converted[i].bytes + AddedTextField.offset, AddedTextField.width, Text());
  }
  return buffers;
}

// The last date text seen and its day number: logbooks repeat a date from record to record.
struct PreviousDate {
  bool known = false;
  std::uint64_t text = 0;
  DayNumber day = InvalidDayNumber;
};

DayNumber DayNumberOfDateText(const char* text, PreviousDate& previous) {
  static_assert(sizeof(std::uint64_t) == DateTextField.width);
  std::uint64_t key;
  std::memcpy(&key, text, sizeof key);
  if (!previous.known || previous.text != key) {
    previous = PreviousDate{true, key, DateFieldToDayNumber(text)};
  }
  return previous.day;
}

// Fields 1 to 13 lie at the same offsets in both layouts and leave no gaps: one copy moves them
// all, byte for byte. The added text is left as it is.
void ConvertRecordBody(const LogRecordOld& old, LogRecordNew& converted, PreviousDate& previous) {
  std::memcpy(converted.bytes, old.bytes, LogRecordOldSize);
  StoreDayNumber(converted, DayNumberOfDateText(old.bytes + DateTextField.offset, previous));
}

// The written records are sent to the disk in pieces of this size while the conversion goes
// on, so that the sync at the end has only the last piece to wait for.
constexpr std::int64_t RecordsPerWriteback = 8 * RecordsPerBlock;  // 10.5 MiB

// How a worker's share of the conversion ended: the RunError of its failed transfer and the
// place of that call, or 0.
struct WorkerOutcome {
  int runError = 0;
  CallSite where;
};

// Converts records first .. first + count - 1 (counted from 1) of the data file into the
// scratch file, one block at a time; stops early when another worker has failed. Input read is
// dropped from the cache at once: it is not read again, and this spares freeing it all when the
// data file is replaced. The cache keeps pages in units of up to 2 MiB and drops only whole
// units, so each drop covers everything read so far, not just the last block.
WorkerOutcome ConvertRecordRange(std::int64_t first, std::int64_t count,
                                 const BlockBuffers& buffers, const std::atomic<bool>& stop) {
  PreviousDate previous;
  const std::int64_t end = first + count;
  std::int64_t unsent = first;  // the first record written and not yet sent to the disk
  for (std::int64_t block = first; block < end && !stop; block += RecordsPerBlock) {
    auto records = static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, end - block));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    auto firstRecord = static_cast<RecordNumber>(block);
    if (int error = ReadRecordsOrError(DataFileNumber, firstRecord, buffers.old->bytes, records)) {
      return WorkerOutcome{error, CallSite::Current()};
    }
    ForgetRecordsRead(DataFileNumber, static_cast<RecordNumber>(first),
                      static_cast<std::int32_t>(block + records - first));
    for (std::int32_t i = 0; i < records; ++i) {
      ConvertRecordBody(buffers.old[i], buffers.converted[i], previous);
    }
    if (int error = WriteRecordsOrError(ScratchFileNumber, firstRecord, buffers.converted->bytes,
                                        records)) {
      return WorkerOutcome{error, CallSite::Current()};
    }
    if (block + records - unsent >= RecordsPerWriteback) {
      StartRecordsWriteback(ScratchFileNumber, static_cast<RecordNumber>(unsent),
                            static_cast<std::int32_t>(block + records - unsent));
      unsent = block + records;
    }
  }
  return WorkerOutcome{};
}

// Large files are converted by a few workers at once, each on its own run of whole blocks: the
// copies in and out of the file cache then run side by side. More than four gained nothing
// (they contend for the same cache and disk queue); a worker needs a few blocks to be worth its
// thread; one processor gets one worker, on the calling thread.
constexpr int MostWorkers = 4;
constexpr std::int64_t BlocksPerWorkerAtLeast = 4;

int WorkerCount(std::int64_t blocks) {
  static const int processors = AvailableProcessors();
  std::int64_t byBlocks = std::max<std::int64_t>(1, blocks / BlocksPerWorkerAtLeast);
  return static_cast<int>(std::min<std::int64_t>({MostWorkers, processors, byBlocks}));
}

// Converts every record, ending the run with the first failure (in file order) once all workers
// have stopped.
void ConvertAllRecords(std::int64_t recordCount) {
  static std::array<BlockBuffers, MostWorkers> buffers;
  const std::int64_t blocks = (recordCount + RecordsPerBlock - 1) / RecordsPerBlock;
  const int workers = WorkerCount(blocks);
  for (int w = 0; w < workers; ++w) {
    if (buffers[w].old == nullptr) buffers[w] = MakeBlockBuffers();
  }
  std::array<WorkerOutcome, MostWorkers> outcomes;
  std::atomic<bool> stop = false;
  RunOnWorkerThreads(workers, [&](int w) {
    // Worker w takes blocks w x blocks / workers up to the next worker's first.
    const std::int64_t first = 1 + blocks * w / workers * RecordsPerBlock;
    const std::int64_t end =
        std::min(recordCount + 1, 1 + blocks * (w + 1) / workers * RecordsPerBlock);
    outcomes[w] = ConvertRecordRange(first, end - first, buffers[w], stop);
    if (outcomes[w].runError != 0) stop = true;
  });
  // The cache units that straddle two workers' runs.
  ForgetRecordsRead(DataFileNumber, 1, static_cast<std::int32_t>(recordCount));
  for (int w = 0; w < workers; ++w) {
    if (outcomes[w].runError != 0) FatalErrorReport(outcomes[w].runError, outcomes[w].where);
  }
}

}  // namespace

void ConvertRecord(const LogRecordOld& old, LogRecordNew& converted) {
  PreviousDate none;
  ConvertRecordBody(old, converted, none);
  AssignFixed(converted.bytes + AddedTextField.offset, AddedTextField.width, Text());
}

namespace {

// The data file is open as DataFileNumber: its conversion takes its place.
void ConvertOpenDataFile() {
  CreateScratchRecordFile(ScratchFileNumber, ScratchFileName, LogRecordNewSize, DataFileNumber);
  std::int64_t recordCount = OldRecordCountOfLength(FileLength(DataFileNumber));
  ReserveRecords(ScratchFileNumber, recordCount);
  ConvertAllRecords(recordCount);
  ReplaceFile(DataFileNumber, ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
}

}  // namespace

void ConvertFile(const Text& name) {
  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  ConvertOpenDataFile();
}

DataFileLayout UpdateDataFile(const Text& name) {
  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  // The layout is read through a second handle on the file just opened, never by its name
  // again: a file saved in the new layout between the listing and its turn is the one
  // classified, and one saved after this opening fails the identity check before the rename.
  DuplicateRecordFile(LayoutCheckFileNumber, DataFileNumber, LogRecordNewSize);
  const DataFileLayout layout = ClassifyOpenDataFile(LayoutCheckFileNumber).layout;
  CloseFile(LayoutCheckFileNumber);
  if (layout == DataFileLayout::OldLayout) {
    ConvertOpenDataFile();
  } else {
    CloseFile(DataFileNumber);
  }
  return layout;
}
