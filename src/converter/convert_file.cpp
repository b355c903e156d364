#include "converter/convert_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/record_files.h"
#include "datetime/date_to_day_number.h"

namespace {

constexpr int DataFileNumber = 1;
constexpr int ScratchFileNumber = 2;

// Records per transfer: about 940 KiB read and 1.3 MiB written per system call, whatever the
// size of the file.
constexpr std::int32_t RecordsPerBlock = 8192;

// A trailing piece of 59 to 116 bytes counts as one more record, up to 58 bytes is dropped.
std::int64_t RecordCountOfLength(std::int64_t length) {
  return (length + static_cast<std::int64_t>(LogRecordOldSize / 2)) /
         static_cast<std::int64_t>(LogRecordOldSize);
}

// Logbooks repeat their dates from record to record, and the date routine depends on its text
// alone: remembering the day numbers of recent date texts spares most of its calls.
struct RememberedDay {
  std::uint64_t text = 0;
  bool used = false;
  DayNumber day = InvalidDayNumber;
};
constexpr int RememberedDaysBits = 10;

DayNumber DayNumberOfDateText(const char* text) {
  static std::array<RememberedDay, std::size_t{1} << RememberedDaysBits> remembered;
  static_assert(sizeof(std::uint64_t) == DateTextField.width);
  std::uint64_t key;
  std::memcpy(&key, text, sizeof key);
  // Fibonacci hashing of the eight bytes taken as one number.
  RememberedDay& slot = remembered[(key * 0x9E3779B97F4A7C15u) >> (64 - RememberedDaysBits)];
  if (!slot.used || slot.text != key) {
    slot.used = true;
    slot.text = key;
    slot.day = DateToDayNumber(FieldText(text, DateTextField.width));
  }
  return slot.day;
}

}  // namespace

void ConvertRecord(const LogRecordOld& old, LogRecordNew& converted) {
  // Fields 1 to 13 lie at the same offsets in both layouts and leave no gaps: one copy moves
  // them all, byte for byte.
  std::memcpy(converted.bytes, old.bytes, LogRecordOldSize);
  StoreDayNumber(converted, DayNumberOfDateText(old.bytes + DateTextField.offset));
  AssignFixed(converted.bytes + AddedTextField.offset, AddedTextField.width, Text());
}

void ConvertFile(const Text& name) {
  static std::vector<LogRecordOld> oldBlock(RecordsPerBlock);
  static std::vector<LogRecordNew> newBlock(RecordsPerBlock);

  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  CreateScratchRecordFile(ScratchFileNumber, ScratchFileName, LogRecordNewSize);
  std::int64_t recordCount = RecordCountOfLength(FileLength(DataFileNumber));
  ReserveRecords(ScratchFileNumber, recordCount);
  for (std::int64_t first = 1; first <= recordCount; first += RecordsPerBlock) {
    auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, recordCount - first + 1));
    // Positions stop at 2^32 bytes, long before record numbers leave 32 bits.
    auto firstRecord = static_cast<RecordNumber>(first);
    ReadRecords(DataFileNumber, firstRecord, oldBlock.front().bytes, count);
    for (std::int32_t i = 0; i < count; ++i) ConvertRecord(oldBlock[i], newBlock[i]);
    WriteRecords(ScratchFileNumber, firstRecord, newBlock.front().bytes, count);
  }
  // The new file keeps the old one's owner and permissions, and its content reaches the disk
  // before it takes the data file's name.
  CopyFileAttributes(DataFileNumber, ScratchFileNumber);
  SyncFile(ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
  ReplaceFile(ScratchFileName, name);
}
