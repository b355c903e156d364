// The day number of a record's date text, with the last text's answer kept: logbooks repeat a
// date from record to record, so the conversion and the layout check both ask once per run of
// equal dates. One per run of records read in order (not shared between threads).
#pragma once

#include <cstdint>
#include <cstring>

#include "converter/log_records.h"
#include "datetime/date_field_to_day_number.h"

class RecentDayNumber {
 public:
  // The day number of the eight-byte date text (DateFieldToDayNumber).
  DayNumber Of(const char* dateText) {
    static_assert(sizeof(std::uint64_t) == DateTextField.width);
    std::uint64_t key;
    std::memcpy(&key, dateText, sizeof key);
    if (!known_ || text_ != key) {
      known_ = true;
      text_ = key;
      day_ = DateFieldToDayNumber(dateText);
    }
    return day_;
  }

 private:
  bool known_ = false;
  std::uint64_t text_ = 0;
  DayNumber day_ = InvalidDayNumber;
};
