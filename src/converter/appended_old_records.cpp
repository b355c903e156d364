#include "converter/appended_old_records.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/record_files.h"
#include "converter/layout_rules.h"
#include "converter/log_records.h"
#include "datetime/date_field_to_day_number.h"

namespace {

// How many of the old-layout records in the bytes from `offset` to the end of the file hold a
// date text that reads as a date; the bytes are read in pieces of whole records of both
// layouts (117 new records are 164 old ones).
std::int64_t OldRecordsWithDates(int fileNumber, std::int64_t offset, std::int64_t length) {
  constexpr std::int32_t NewRecordsPerPiece = 16 * static_cast<std::int32_t>(LogRecordOldSize);
  static std::vector<char> piece(NewRecordsPerPiece * LogRecordNewSize);
  const auto newSize = static_cast<std::int64_t>(LogRecordNewSize);
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  std::int64_t dates = 0;
  for (std::int64_t at = offset; at < length; at += NewRecordsPerPiece * newSize) {
    const std::int64_t bytes = std::min<std::int64_t>(NewRecordsPerPiece * newSize, length - at);
    const auto records = static_cast<std::int32_t>((bytes + newSize - 1) / newSize);
    ReadRecords(fileNumber, static_cast<RecordNumber>(at / newSize + 1), piece.data(), records);
    for (std::int64_t start = 0; start + oldSize <= bytes; start += oldSize) {
      const char* date = piece.data() + start + DateTextField.offset;
      if (DateFieldToDayNumber(date) != InvalidDayNumber) ++dates;
    }
  }
  return dates;
}

// Whether a converted file of newRecords records (at least three quarters of them matching) with
// old records appended after them could be what the file holds: false when no old record would
// follow, or when a quarter or less of its matching records lie before that point.
bool AppendedOldRecordsFit(std::int64_t length, std::int64_t newRecords, std::int64_t matching) {
  const auto newSize = static_cast<std::int64_t>(LogRecordNewSize);
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  return newRecords * newSize + oldSize <= length && AtLeastThreeQuarters(matching, newRecords);
}

// The first point after `record` where 164-byte records end and whole old ones can follow.
std::int64_t AppendedBoundaryAfter(std::int64_t length, std::int64_t record) {
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  // 164 N + 117 A = length: N is length / 164 modulo 117, and 5 x 164 = 1 modulo 117.
  std::int64_t newRecords = 5 * (length % oldSize) % oldSize;
  if (newRecords == 0) newRecords = oldSize;
  while (newRecords < record) newRecords += oldSize;
  return newRecords;
}

}  // namespace

void RecogniseAppendedOldRecords(int fileNumber, DataFileVerdict& verdict) {
  const auto newSize = static_cast<std::int64_t>(LogRecordNewSize);
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  const std::int64_t length = verdict.length;
  if (verdict.lastMatchingRecord == 0 || length < newSize + oldSize) return;
  // Of the old records after newRecords new ones, the quarters that hold a date (0 to 4).
  const auto quartersDated = [&](std::int64_t newRecords) {
    const std::int64_t dates = OldRecordsWithDates(fileNumber, newRecords * newSize, length);
    const std::int64_t oldRecords = (length - newRecords * newSize) / oldSize;
    return AtLeastThreeQuarters(dates, oldRecords) ? 3 : AtLeastAQuarter(dates, oldRecords) ? 1 : 0;
  };
  std::int64_t newRecords = 0;
  int quarters = 0;
  // The last match a chance agreement of a piece of old records: the boundary before it is
  // taken when the old records after it are dated.
  if (verdict.previousMatchingRecord != 0) {
    newRecords = AppendedBoundaryAfter(length, verdict.previousMatchingRecord);
    if (newRecords < verdict.lastMatchingRecord &&
        AppendedOldRecordsFit(length, newRecords, verdict.matchingRecords - 1)) {
      quarters = quartersDated(newRecords);
    }
    if (quarters < 3) quarters = 0;
  }
  if (quarters == 0) {
    newRecords = AppendedBoundaryAfter(length, verdict.lastMatchingRecord);
    if (!AppendedOldRecordsFit(length, newRecords, verdict.matchingRecords)) return;
    quarters = quartersDated(newRecords);
  }
  // Under a quarter: no sign of old records, only records that do not hold their day numbers
  // (stale ones, say), which the counts have judged.
  if (quarters == 0) return;
  verdict.newPartRecords = newRecords;
  verdict.appendedBytes = length - newRecords * newSize;
  if (quarters == 3) {
    verdict.layout = DataFileLayout::NewLayoutOldAppended;
  } else {
    verdict.layout = DataFileLayout::Doubtful;
    verdict.doubt = Doubt::AppendedNotClear;
  }
}
