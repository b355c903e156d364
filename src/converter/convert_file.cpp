#include "converter/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "console/record_files.h"
#include "console/safe_replacement.h"
#include "datetime/date_field_to_day_number.h"

namespace {

constexpr int DataFileNumber = 1;
constexpr int ScratchFileNumber = 2;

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

// Converts records first .. first + count - 1 (counted from 1) of the data file into the
// scratch file, one block at a time.
void ConvertRecordRange(std::int64_t first, std::int64_t count, const BlockBuffers& buffers) {
  PreviousDate previous;
  const std::int64_t end = first + count;
  for (std::int64_t block = first; block < end; block += RecordsPerBlock) {
    auto records = static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, end - block));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    auto firstRecord = static_cast<RecordNumber>(block);
    ReadRecords(DataFileNumber, firstRecord, buffers.old->bytes, records);
    for (std::int32_t i = 0; i < records; ++i) {
      ConvertRecordBody(buffers.old[i], buffers.converted[i], previous);
    }
    WriteRecords(ScratchFileNumber, firstRecord, buffers.converted->bytes, records);
  }
}

}  // namespace

void ConvertRecord(const LogRecordOld& old, LogRecordNew& converted) {
  PreviousDate none;
  ConvertRecordBody(old, converted, none);
  AssignFixed(converted.bytes + AddedTextField.offset, AddedTextField.width, Text());
}

void ConvertFile(const Text& name) {
  static const BlockBuffers buffers = MakeBlockBuffers();

  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  CreateScratchRecordFile(ScratchFileNumber, ScratchFileName, LogRecordNewSize, DataFileNumber);
  std::int64_t recordCount = OldRecordCountOfLength(FileLength(DataFileNumber));
  ReserveRecords(ScratchFileNumber, recordCount);
  ConvertRecordRange(1, recordCount, buffers);
  ReplaceFile(DataFileNumber, ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
}
