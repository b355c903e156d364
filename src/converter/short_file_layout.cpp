#include "converter/short_file_layout.h"

#include <cstdint>

#include "converter/date_text_form.h"
#include "converter/layout_rules.h"
#include "converter/layout_witnesses.h"
#include "converter/log_records.h"
#include "converter/recent_day_number.h"
#include "datetime/date_field_to_day_number.h"

namespace {

bool HoldsItsDayNumber(const LogRecordNew& record, RecentDayNumber& days) {
  return StoredDayNumber(record) == days.Of(record.bytes + DateTextField.offset);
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

}  // namespace

bool TornLoneRecord(const char* bytes, std::int64_t length) {
  if (length < static_cast<std::int64_t>(DayNumberField.offset + DayNumberField.width)) {
    return false;
  }
  RecentDayNumber days;
  return HoldsItsDayNumber(*reinterpret_cast<const LogRecordNew*>(bytes), days);
}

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
