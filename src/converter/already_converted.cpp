#include "converter/already_converted.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/record_files.h"
#include "converter/log_records.h"
#include "converter/recent_day_number.h"
#include "datetime/date_field_to_day_number.h"
#include "replacement/record_look.h"

namespace {

constexpr std::int32_t RecordsPerBlock = RecordsPerLayoutBlock;

// The form a date text is written in: digits where it has digits, its other characters
// (separators, blanks) elsewhere; as eight bytes at once, since the check of a file in the new
// layout asks it of every record.
struct DateTextForm {
  std::uint64_t digits = 0;  // FFh at each byte of the text that is a digit
  std::uint64_t text = 0;    // the text's eight bytes
};

std::uint64_t EightBytes(const char* text) {
  static_assert(sizeof(std::uint64_t) == DateTextField.width);
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  return bytes;
}

DateTextForm FormOf(const char* date) {
  char digits[sizeof(std::uint64_t)];
  for (std::size_t i = 0; i < sizeof digits; ++i) {
    digits[i] = date[i] >= '0' && date[i] <= '9' ? '\xFF' : '\0';
  }
  return {EightBytes(digits), EightBytes(date)};
}

// Whether a date text is written in the given form. A byte is a digit when its high half is 3
// and its low half at most 9 (adding 6 to it leaves bit 4 clear); byte by byte, no carry
// crosses from one byte to the next.
bool WrittenInForm(const DateTextForm& form, const char* other) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  const std::uint64_t bytes = EightBytes(other);
  const std::uint64_t notThree = (bytes & (0xF0 * Ones)) ^ (0x30 * Ones);
  const std::uint64_t overNine = ((bytes & (0x0F * Ones)) + 0x06 * Ones) & (0x10 * Ones);
  return ((notThree | overNine) & form.digits) == 0 && ((bytes ^ form.text) & ~form.digits) == 0;
}

bool HoldsItsDayNumber(const LogRecordNew& record, RecentDayNumber& days) {
  return StoredDayNumber(record) == days.Of(record.bytes + DateTextField.offset);
}

bool AddedTextIsBlank(const LogRecordNew& record) {
  const char* added = record.bytes + AddedTextField.offset;
  return std::all_of(added, added + AddedTextField.width, [](char c) { return c == ' '; });
}

// A file shorter than one 164-byte record that still holds the day-number field: the lone
// record of a converted file, cut short, when that field holds its own date's day number. An
// old file shows this only when the first two bytes of its second record spell the first
// record's day number.
bool TornLoneRecord(const char* bytes, std::int64_t length) {
  if (length < static_cast<std::int64_t>(DayNumberField.offset + DayNumberField.width)) {
    return false;
  }
  RecentDayNumber days;
  return HoldsItsDayNumber(*reinterpret_cast<const LogRecordNew*>(bytes), days);
}

// Whether the records after the first hold dates in the first one's form where the new layout
// holds them: two at least, and a quarter of them. In an old file those bytes are a stretch of
// other fields, which holds such a date at a few of the 117 places it falls on at most.
bool DatedAsNewRecords(const DataFileVerdict& counts) {
  const std::int64_t after = counts.recordsChecked - 1;
  return counts.datedRecords >= DatedRecordsAgainstOld &&
         AtLeastAQuarter(counts.datedRecords, after);
}

// The verdict from the counts of a file of three whole records or more; see the header for why
// these thresholds.
DataFileLayout LayoutOfCounts(const DataFileVerdict& counts) {
  const std::int64_t checked = counts.recordsChecked;
  const std::int64_t matching = counts.matchingRecords;
  if (checked == 0) return DataFileLayout::OldLayout;
  if (!AtLeastThreeQuarters(matching, checked)) {
    bool doubtful = matching > ChanceMatches(checked) || DatedAsNewRecords(counts);
    return doubtful ? DataFileLayout::Doubtful : DataFileLayout::OldLayout;
  }
  bool tornEnd = counts.length % static_cast<std::int64_t>(LogRecordNewSize) != 0;
  return tornEnd ? DataFileLayout::NewLayoutTornEnd : DataFileLayout::NewLayout;
}

// What the date fields of an old-layout reading hold, past the first record: those that lie
// whole inside the file, those of them that read as dates, and those that are dates written in
// the first record's form.
struct OldLayoutDates {
  std::int64_t fields = 0;
  std::int64_t dates = 0;
  std::int64_t inFirstRecordsForm = 0;
};

OldLayoutDates OldLayoutDatesOf(const char* bytes, std::int64_t length) {
  OldLayoutDates found;
  const DateTextForm firstForm = FormOf(bytes + DateTextField.offset);
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  const auto fieldEnd = static_cast<std::int64_t>(DateTextField.offset + DateTextField.width);
  for (std::int64_t start = oldSize; start + fieldEnd <= length; start += oldSize) {
    const char* date = bytes + start + DateTextField.offset;
    ++found.fields;
    if (DateFieldToDayNumber(date) == InvalidDayNumber) continue;
    ++found.dates;
    if (WrittenInForm(firstForm, date)) ++found.inFirstRecordsForm;
  }
  return found;
}

// Whether a date in the first record's form lies where a record of the new layout after the
// first one holds its date text (bytes 172-179, 336-343), in a whole record or a piece of one.
bool DatedWhereNewRecordsAre(const char* bytes, std::int64_t length) {
  const auto newSize = static_cast<std::int64_t>(LogRecordNewSize);
  const auto fieldEnd = static_cast<std::int64_t>(DateTextField.offset + DateTextField.width);
  for (std::int64_t start = newSize; start + fieldEnd <= length; start += newSize) {
    const char* date = bytes + start + DateTextField.offset;
    if (DateFieldToDayNumber(date) != InvalidDayNumber &&
        WrittenInForm(FormOf(bytes + DateTextField.offset), date)) {
      return true;
    }
  }
  return false;
}

// The layout of a file of one or two whole 164-byte records (verdict.length and wholeRecords
// set), whose bytes are given, zero bytes after its end; counts the records into verdict as
// CountLayoutWitnesses does. See the header for the evidence and its weights.
DataFileLayout LayoutOfShortFile(const char* bytes, DataFileVerdict& verdict) {
  const auto whole = static_cast<std::int32_t>(verdict.wholeRecords);
  CountLayoutWitnesses(bytes, whole, verdict);
  const std::int64_t matching = verdict.matchingRecords;
  const std::int64_t length = verdict.length;
  const OldLayoutDates old = OldLayoutDatesOf(bytes, length);
  // Every date field of the old layout after the first (there is one at least) dated as the
  // first record is; and no date where the new layout holds one after the first record.
  const bool oldDates = old.inFirstRecordsForm == old.fields;
  const bool newDates = DatedWhereNewRecordsAre(bytes, length);
  const bool tornEnd = length % static_cast<std::int64_t>(LogRecordNewSize) != 0;
  if (matching == whole) {
    if (whole == 1 && old.dates > 0) {
      verdict.doubt = Doubt::BothLayoutsFit;
      return DataFileLayout::Doubtful;
    }
    return tornEnd ? DataFileLayout::NewLayoutTornEnd : DataFileLayout::NewLayout;
  }
  if (matching > 0) {
    // One of two: a stale record of two, or an old file's chance agreement.
    if (oldDates && !newDates && old.fields >= DatesOutweighingAChanceMatch) {
      return DataFileLayout::OldLayout;
    }
    return DataFileLayout::Doubtful;
  }
  // 164 to 175 bytes: converted as old, one record and its bytes after 117 are dropped, which
  // in a converted file whose day number is stale are its day number and added text (in an old
  // one, the start of a record cut short).
  const bool addedTextDropped = OldRecordCountOfLength(length) == 1;
  if (!addedTextDropped && !newDates) {
    // With a piece after the whole records, a converted file would be both stale and cut short;
    // the old file's record cut short is kept as one.
    if (oldDates || tornEnd) return DataFileLayout::OldLayout;
  }
  verdict.doubt = oldDates ? Doubt::BothLayoutsFit : Doubt::TooShortToTell;
  return DataFileLayout::Doubtful;
}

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

// Finds, in a file whose records were counted into verdict (all of them, or the first block of
// a file it shows to be old), new records followed by appended whole old records (see the
// header), and says so in verdict. Files without a record holding its day number, nearly every
// old one, are not read again.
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

// Counts the records after the first verdict.recordsChecked on the workers the conversion uses,
// each into a part of its own that starts where its run does (so that its matching records are
// numbered in the file), and adds the parts to verdict; cutShort when a stop came first.
void CountRestOnWorkers(int fileNumber, StopWhenAsked stop, DataFileVerdict& verdict) {
  std::array<DataFileVerdict, MostLookWorkers> parts;
  std::array<bool, MostLookWorkers> begun{};
  const TransformEnd end = LookAtRecords(
      fileNumber, verdict.recordsChecked + 1, verdict.wholeRecords - verdict.recordsChecked,
      [&](int worker, std::int64_t first, const char* records, std::int32_t count) {
        DataFileVerdict& part = parts[static_cast<std::size_t>(worker)];
        if (!begun[static_cast<std::size_t>(worker)]) {
          begun[static_cast<std::size_t>(worker)] = true;
          part.recordsChecked = first - 1;
          part.firstDateText = verdict.firstDateText;
        }
        CountLayoutWitnesses(records, count, part);
        return true;
      },
      stop == StopWhenAsked::Yes);
  if (end != TransformEnd::Complete) {
    verdict.cutShort = true;
    return;
  }
  // The parts in file order: the first record with added text is the first part's that has one;
  // the last two matching records of all are the last part's two, or its one after the last
  // before it.
  for (const DataFileVerdict& part : parts) {
    verdict.matchingRecords += part.matchingRecords;
    verdict.recordsWithAddedText += part.recordsWithAddedText;
    verdict.datedRecords += part.datedRecords;
    if (verdict.firstRecordWithAddedText == 0) {
      verdict.firstRecordWithAddedText = part.firstRecordWithAddedText;
    }
    if (part.previousMatchingRecord != 0) {
      verdict.previousMatchingRecord = part.previousMatchingRecord;
      verdict.lastMatchingRecord = part.lastMatchingRecord;
    } else if (part.lastMatchingRecord != 0) {
      verdict.previousMatchingRecord = verdict.lastMatchingRecord;
      verdict.lastMatchingRecord = part.lastMatchingRecord;
    }
  }
  verdict.recordsChecked = verdict.wholeRecords;
}

}  // namespace

DataFileVerdict ClassifyOpenDataFile(int fileNumber, StopWhenAsked stop) {
  DataFileVerdict verdict;
  verdict.length = FileLength(fileNumber);
  verdict.wholeRecords = verdict.length / static_cast<std::int64_t>(LogRecordNewSize);
  if (verdict.length < ShortFileLength) {
    // One read of the whole file; the bytes after its end read as zero bytes.
    char bytes[ShortFileRecords * LogRecordNewSize];
    ReadRecords(fileNumber, 1, bytes, ShortFileRecords);
    if (verdict.wholeRecords > 0) {
      verdict.layout = LayoutOfShortFile(bytes, verdict);
      RecogniseAppendedOldRecords(fileNumber, verdict);
    } else if (TornLoneRecord(bytes, verdict.length)) {
      verdict.layout = DataFileLayout::NewLayoutTornEnd;
    }
    return verdict;
  }
  // The first block, read as the conversion reads (page-aligned): an old file is plain from it.
  ReadRecordBlocks(fileNumber, std::min<std::int64_t>(verdict.wholeRecords, RecordsPerBlock),
                   RecordsPerBlock, [&](const char* records, std::int32_t count) {
                     CountLayoutWitnesses(records, count, verdict);
                     return true;
                   });
  // Read on unless the first block shows an old file: no more matching records than chance
  // gives, and no dates where new records hold them.
  if (verdict.recordsChecked < verdict.wholeRecords &&
      (verdict.matchingRecords > 1 || DatedAsNewRecords(verdict))) {
    CountRestOnWorkers(fileNumber, stop, verdict);
    if (verdict.cutShort) {
      verdict.layout = DataFileLayout::Doubtful;
      return verdict;
    }
  }
  verdict.layout = LayoutOfCounts(verdict);
  if (verdict.matchingRecords <= ChanceMatches(verdict.recordsChecked)) {
    verdict.doubt = Doubt::DatedAsNewRecords;  // the reason, should the file be Doubtful
  }
  RecogniseAppendedOldRecords(fileNumber, verdict);
  return verdict;
}

void CountLayoutWitnesses(const char* records, std::int32_t count, DataFileVerdict& counts) {
  const auto* block = reinterpret_cast<const LogRecordNew*>(records);
  RecentDayNumber days;
  std::int64_t matching = 0;
  std::int64_t withAddedText = 0;
  std::int64_t dated = 0;
  if (counts.recordsChecked == 0 && count > 0) {
    std::copy_n(block[0].bytes + DateTextField.offset, DateTextField.width,
                counts.firstDateText.begin());
  }
  const DateTextForm firstForm = FormOf(counts.firstDateText.data());
  for (std::int32_t i = 0; i < count; ++i) {
    const char* date = block[i].bytes + DateTextField.offset;
    const DayNumber day = days.Of(date);
    // The first record's date text lies where an old file's first record holds it too.
    if (day != InvalidDayNumber && WrittenInForm(firstForm, date) &&
        counts.recordsChecked + i > 0) {
      ++dated;
    }
    if (StoredDayNumber(block[i]) == day) {
      ++matching;
      counts.previousMatchingRecord = counts.lastMatchingRecord;
      counts.lastMatchingRecord = counts.recordsChecked + i + 1;
    }
    if (!AddedTextIsBlank(block[i])) {
      if (counts.firstRecordWithAddedText == 0 && withAddedText == 0) {
        counts.firstRecordWithAddedText = counts.recordsChecked + i + 1;
      }
      ++withAddedText;
    }
  }
  counts.recordsChecked += count;
  counts.matchingRecords += matching;
  counts.recordsWithAddedText += withAddedText;
  counts.datedRecords += dated;
}

DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts) {
  return LayoutOfCounts(counts);
}
