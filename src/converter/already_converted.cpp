#include "converter/already_converted.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/record_files.h"
#include "converter/log_records.h"
#include "datetime/date_to_day_number.h"

namespace {

constexpr int CheckedFileNumber = 1;
constexpr std::int32_t RecordsPerBlock = 2048;

bool HoldsItsDayNumber(const LogRecordNew& record) {
  return StoredDayNumber(record) ==
         DateToDayNumber(FieldText(record.bytes + DateTextField.offset, DateTextField.width));
}

}  // namespace

bool IsAlreadyConverted(const Text& name) {
  static std::vector<LogRecordNew> block(RecordsPerBlock);
  OpenExistingRecordFile(CheckedFileNumber, name, LogRecordNewSize);
  std::int64_t length = FileLength(CheckedFileNumber);
  bool converted = length > 0 && length % static_cast<std::int64_t>(LogRecordNewSize) == 0;
  std::int64_t recordCount = length / static_cast<std::int64_t>(LogRecordNewSize);
  for (std::int64_t first = 1; converted && first <= recordCount; first += RecordsPerBlock) {
    auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, recordCount - first + 1));
    ReadRecords(CheckedFileNumber, static_cast<RecordNumber>(first), block.front().bytes, count);
    converted = std::all_of(block.begin(), block.begin() + count, HoldsItsDayNumber);
  }
  CloseFile(CheckedFileNumber);
  return converted;
}
