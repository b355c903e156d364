#include "datetime/date_field_to_day_number.h"

#include <array>
#include <cstdint>
#include <string>

namespace {

// The years these forms can name: offsets 0 to 99 from 1900 written with two digits, 1900 to
// 2065 with four.
constexpr int LargestYearOffset = 2065 - 1900;

// Leap years are those whose offset from 1900 is divisible by 4 (1900 and 2000 alike).
constexpr bool IsLeapOffset(int offset) {
  return offset % 4 == 0;
}

// Day 0 of each year (the day before its 1 January), counted from 31 December 1979 = day 0,
// found by adding up whole years.
constexpr std::array<int, LargestYearOffset + 1> YearStarts = [] {
  std::array<int, LargestYearOffset + 1> starts{};
  int start = 0;
  for (int offset = 80; offset <= LargestYearOffset; ++offset) {
    starts[offset] = start;
    start += IsLeapOffset(offset) ? 366 : 365;
  }
  start = 0;
  for (int offset = 79; offset >= 0; --offset) {
    start -= IsLeapOffset(offset) ? 366 : 365;
    starts[offset] = start;
  }
  return starts;
}();

// Days of a common year before the first of each month.
constexpr std::array<int, 12> MonthStarts = [] {
  constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::array<int, 12> starts{};
  for (int m = 1; m < 12; ++m) starts[m] = starts[m - 1] + lengths[m - 1];
  return starts;
}();

// A day past its month's end counts on into the next month, as the date rule has it.
DayNumber DayNumberOf(unsigned month, unsigned day, unsigned yearOffset) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return InvalidDayNumber;
  int n = YearStarts[yearOffset] + MonthStarts[month - 1] + static_cast<int>(day);
  if (IsLeapOffset(static_cast<int>(yearOffset)) && month > 2) ++n;
  return static_cast<DayNumber>(n);
}

bool IsSeparator(unsigned char c) {
  return c == '-' || c == '/' || c == '.';
}

}  // namespace

DayNumber DateFieldToDayNumber(const char* field) {
  const auto* b = reinterpret_cast<const unsigned char*>(field);
  // Digit values; a byte that is no digit gives a value of 10 or more.
  const unsigned d0 = b[0] - 48u, d1 = b[1] - 48u, d2 = b[2] - 48u, d3 = b[3] - 48u;
  const unsigned d4 = b[4] - 48u, d5 = b[5] - 48u, d6 = b[6] - 48u, d7 = b[7] - 48u;
  const bool outerDigits = d0 < 10 && d1 < 10 && d3 < 10 && d4 < 10 && d6 < 10 && d7 < 10;
  if (outerDigits && IsSeparator(b[2]) && IsSeparator(b[5])) {
    // MM-DD-YY: a separator before the day and before the year; the two-digit year means 19YY.
    return DayNumberOf(10 * d0 + d1, 10 * d3 + d4, 10 * d6 + d7);
  }
  if (outerDigits && d2 < 10 && d5 < 10) {
    // MMDDYYYY: a four-digit year, from 1900 to 2065.
    const unsigned year = 1000 * d4 + 100 * d5 + 10 * d6 + d7;
    if (year < 1900 || year > 2065) return InvalidDayNumber;
    return DayNumberOf(10 * d0 + d1, 10 * d2 + d3, year - 1900);
  }
  return DateToDayNumber(std::string(field, 8));
}
