#include "converter/already_converted.h"

#include <algorithm>
#include <cstdint>

#include "console/record_files.h"
#include "console/run_interruption.h"
#include "converter/log_records.h"
#include "converter/recent_day_number.h"
#include "replacement/record_transform.h"

namespace {

constexpr int CheckedFileNumber = 1;
constexpr std::int32_t RecordsPerBlock = RecordsPerLayoutBlock;

bool HoldsItsDayNumber(const LogRecordNew& record, RecentDayNumber& days) {
  return StoredDayNumber(record) == days.Of(record.bytes + DateTextField.offset);
}

bool AddedTextIsBlank(const LogRecordNew& record) {
  const char* added = record.bytes + AddedTextField.offset;
  return std::all_of(added, added + AddedTextField.width, [](char c) { return c == ' '; });
}

// Text as a logbook holds it: printable ASCII, code page 437 letters, or zero bytes as padding.
bool AddedTextReadsAsText(const LogRecordNew& record) {
  const char* added = record.bytes + AddedTextField.offset;
  return std::all_of(added, added + AddedTextField.width, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == 0 || (byte >= 0x20 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xA5);
  });
}

// A file shorter than one 164-byte record that still holds the day-number field: the lone
// record of a converted file, cut short, when that field holds its own date's day number. An
// old file shows this only when the first two bytes of its second record spell the first
// record's day number.
bool TornLoneRecord(int fileNumber, std::int64_t length, LogRecordNew& record) {
  if (length < static_cast<std::int64_t>(DayNumberField.offset + DayNumberField.width)) {
    return false;
  }
  ReadRecords(fileNumber, 1, record.bytes, 1);
  RecentDayNumber days;
  return HoldsItsDayNumber(record, days);
}

// What the added text of a file's first matching record shows; only read for files of one or
// two whole records, where one match is all the evidence there is.
struct FirstMatch {
  bool blank = false;
  bool text = false;
};

// The verdict from the counts; see the header for why these thresholds.
DataFileLayout LayoutOfCounts(const DataFileVerdict& counts, FirstMatch firstMatch) {
  const std::int64_t checked = counts.recordsChecked;
  const std::int64_t matching = counts.matchingRecords;
  if (checked == 0) return DataFileLayout::OldLayout;
  bool isNew;
  if (checked == 1) {
    if (matching == 0) return DataFileLayout::OldLayout;
    if (!firstMatch.blank) {
      return firstMatch.text ? DataFileLayout::Doubtful : DataFileLayout::OldLayout;
    }
    isNew = true;
  } else {
    // With two records or more, three quarters are at least two.
    isNew = 4 * matching >= 3 * checked;
    if (!isNew) {
      bool doubtful = (matching >= 2 && 4 * matching >= checked) ||
                      (checked == 2 && matching == 1 && firstMatch.text);
      return doubtful ? DataFileLayout::Doubtful : DataFileLayout::OldLayout;
    }
  }
  bool tornEnd = counts.length % static_cast<std::int64_t>(LogRecordNewSize) != 0;
  return tornEnd ? DataFileLayout::NewLayoutTornEnd : DataFileLayout::NewLayout;
}

}  // namespace

DataFileVerdict ClassifyOpenDataFile(int fileNumber, StopWhenAsked stop) {
  DataFileVerdict verdict;
  verdict.length = FileLength(fileNumber);
  verdict.wholeRecords = verdict.length / static_cast<std::int64_t>(LogRecordNewSize);
  FirstMatch firstMatch;
  RecentDayNumber days;
  const auto holdsItsDayNumber = [&days](const LogRecordNew& record) {
    return HoldsItsDayNumber(record, days);
  };
  // Read as the conversion reads: page-aligned blocks.
  ReadRecordBlocks(fileNumber, verdict.wholeRecords, RecordsPerBlock,
                   [&](const char* records, std::int32_t count) {
                     const auto* block = reinterpret_cast<const LogRecordNew*>(records);
                     CountLayoutWitnesses(records, count, verdict);
                     if (verdict.wholeRecords <= 2) {
                       const LogRecordNew* match =
                           std::find_if(block, block + count, holdsItsDayNumber);
                       if (match != block + count) {
                         firstMatch.blank = AddedTextIsBlank(*match);
                         firstMatch.text = AddedTextReadsAsText(*match);
                       }
                     }
                     if (verdict.recordsChecked >= verdict.wholeRecords) return true;
                     // An old file is plain from its first block.
                     if (verdict.matchingRecords <= 1) return false;
                     if (stop == StopWhenAsked::Yes && InterruptingSignal() != 0) {
                       verdict.cutShort = true;
                       return false;
                     }
                     return true;
                   });
  if (verdict.cutShort) {
    verdict.layout = DataFileLayout::Doubtful;
    return verdict;
  }
  verdict.layout = LayoutOfCounts(verdict, firstMatch);
  LogRecordNew lone;
  if (verdict.wholeRecords == 0 && TornLoneRecord(fileNumber, verdict.length, lone)) {
    verdict.layout = DataFileLayout::NewLayoutTornEnd;
  }
  return verdict;
}

void CountLayoutWitnesses(const char* records, std::int32_t count, DataFileVerdict& counts) {
  const auto* block = reinterpret_cast<const LogRecordNew*>(records);
  RecentDayNumber days;
  std::int64_t matching = 0;
  std::int64_t withAddedText = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    matching += HoldsItsDayNumber(block[i], days) ? 1 : 0;
    withAddedText += AddedTextIsBlank(block[i]) ? 0 : 1;
  }
  counts.recordsChecked += count;
  counts.matchingRecords += matching;
  counts.recordsWithAddedText += withAddedText;
}

DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts) {
  return LayoutOfCounts(counts, FirstMatch{});
}

bool HoldsOnlyConvertedRecords(int fileNumber) {
  static std::vector<LogRecordNew> block(RecordsPerBlock);
  const std::int64_t length = FileLength(fileNumber);
  const auto recordSize = static_cast<std::int64_t>(LogRecordNewSize);
  // A piece after the last whole record counts as a record written, and not by a conversion
  // when it holds anything but zero bytes: the conversion writes whole records only.
  const std::int64_t records = (length + recordSize - 1) / recordSize;
  std::int64_t written = 0;
  std::int64_t converted = 0;
  RecentDayNumber days;
  for (std::int64_t first = 1; first <= records; first += RecordsPerBlock) {
    auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerBlock, records - first + 1));
    ReadRecords(fileNumber, static_cast<RecordNumber>(first), block.front().bytes, count);
    for (std::int32_t i = 0; i < count; ++i) {
      const LogRecordNew& record = block[static_cast<std::size_t>(i)];
      if (std::all_of(record.bytes, record.bytes + LogRecordNewSize,
                      [](char c) { return c == 0; })) {
        continue;  // not written yet: space reserved, or the disk had not got it
      }
      ++written;
      const bool whole = (first + i) * recordSize <= length;
      if (whole && HoldsItsDayNumber(record, days) && AddedTextIsBlank(record)) ++converted;
    }
  }
  return 4 * converted >= 3 * written;
}

DataFileVerdict ClassifyDataFile(const Text& name) {
  OpenExistingRecordFile(CheckedFileNumber, name, LogRecordNewSize);
  DataFileVerdict verdict = ClassifyOpenDataFile(CheckedFileNumber);
  CloseFile(CheckedFileNumber);
  return verdict;
}

Text ListingOutcomeText(DataFileLayout layout) {
  switch (layout) {
    case DataFileLayout::OldLayout:
      return "  UPDATED";
    case DataFileLayout::NewLayout:
      return "  ALREADY UPDATED - SKIPPED";
    case DataFileLayout::NewLayoutTornEnd:
      return "  ALREADY UPDATED, LAST RECORD TORN - LEFT ALONE";
    case DataFileLayout::Doubtful:
      break;
  }
  return "  LAYOUT NOT CLEAR - LEFT ALONE";
}
