/*
 * Tells a data file's layout by adding up, block after block, what its records show, and then
 * weighing the sums. The counting keeps its state in the caller's verdict between calls, so the
 * blocks must come in file order, starting from a fresh verdict. The weighing reads no records: it
 * needs only the counts and the file's length, which the caller sets.
 */
#include "converter/layout_witnesses.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "converter/date_text_form.h"
#include "converter/layout_rules.h"
#include "converter/log_records.h"
#include "converter/recent_day_number.h"
#include "datetime/date_field_to_day_number.h"

namespace {

// Compared as a whole with a field of blanks (memcmp compares many bytes at a time): the check of
// every record of a converted file spends most of its own time here.
constexpr std::array<char, AddedTextField.width> BlankAddedText = [] {
  std::array<char, AddedTextField.width> blanks{};
  blanks.fill(' ');
  return blanks;
}();

bool AddedTextIsBlank(const LogRecordNew& record) {
  return std::memcmp(record.bytes + AddedTextField.offset, BlankAddedText.data(),
                     BlankAddedText.size()) == 0;
}

}  // namespace

bool DatedAsNewRecords(const DataFileVerdict& counts) {
  // Of 9 records checked, 8 follow the first and 2 dated ones suffice (8 >= 8); of 10 they do not
  // (8 < 9).
  const std::int64_t after = counts.recordsChecked - 1;
  return counts.datedRecords >= DatedRecordsAgainstOld &&
         AtLeastAQuarter(counts.datedRecords, after);
}

DataFileLayout LayoutOfCounts(const DataFileVerdict& counts) {
  const std::int64_t checked = counts.recordsChecked;
  const std::int64_t matching = counts.matchingRecords;
  if (checked == 0) return DataFileLayout::OldLayout;
  // Of 12 records, 9 matches make the file new (36 >= 36); 2 to 8 leave it doubtful, since
  // ChanceMatches(12) is 1.
  if (!AtLeastThreeQuarters(matching, checked)) {
    bool doubtful = matching > ChanceMatches(checked) || DatedAsNewRecords(counts);
    return doubtful ? DataFileLayout::Doubtful : DataFileLayout::OldLayout;
  }
  bool tornEnd = counts.length % static_cast<std::int64_t>(LogRecordNewSize) != 0;
  return tornEnd ? DataFileLayout::NewLayoutTornEnd : DataFileLayout::NewLayout;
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
  // Taken from the kept text, so later blocks are compared with the file's first record, not their
  // own.
  const DateTextForm firstForm = FormOf(counts.firstDateText.data());
  for (std::int32_t i = 0; i < count; ++i) {
    const char* date = block[i].bytes + DateTextField.offset;
    const DayNumber day = days.Of(date);
    // The first record's date text lies where an old file's first record holds it too.
    if (day != InvalidDayNumber && WrittenInForm(firstForm, date) &&
        counts.recordsChecked + i > 0) {
      ++dated;
    }
    // A date that gives InvalidDayNumber still matches when the record stores that same value.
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
  // Raised only after the loop, which numbers records from it: after 2048 records, the next block
  // starts at 2049.
  counts.recordsChecked += count;
  counts.matchingRecords += matching;
  counts.recordsWithAddedText += withAddedText;
  counts.datedRecords += dated;
}

DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts) {
  return LayoutOfCounts(counts);
}
