#include "datetime/date_to_day_number.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DayNumber Invalid = InvalidDayNumber;

struct DateCase {
  std::string text;
  DayNumber expected;
};

// Known dates and texts around the reading rules, each with the day number it must give.
const std::vector<DateCase> KnownDates = {
    // The epoch and its neighbours.
    {"01-01-80", 1},
    {"12-31-79", 0},
    {"07-04-76", -1275},
    // One day written in many accepted ways.
    {"12-31-99", 7305},
    {"12/31/99", 7305},
    {"12.31.99", 7305},
    {"12/.31/.99", 7305},
    {".12.31.99", 7305},
    {"12311999", 7305},
    {"123199", 7305},
    {"12/31/1999", 7305},
    {"1/2/3/1/9/9", 7305},
    // Leap days and ordinary dates.
    {"02-29-92", 4443},
    {"03-01-92", 4444},
    {"01/15/91", 4033},
    {"06-15-85", 1993},
    {"01-01-2000", 7306},
    {"02-29-2000", 7365},
    {"03-01-2000", 7366},
    // 1900 counts as a leap year; two-digit years are always 19xx.
    {"01-01-00", -29219},
    {"01-01-1900", -29219},
    {"02-28-00", -29161},
    {"02-29-00", -29160},
    {"03-01-00", -29159},
    {"12-31-00", -28854},
    // Four-digit year range.
    {"12-31-2065", 31412},
    {"01-01-2066", Invalid},
    {"12-31-1899", Invalid},
    // A day past the month's end counts on into the next month.
    {"02-31-99", 7002},
    {"03-03-99", 7002},
    {"04-31-99", 7061},
    {"05-01-99", 7061},
    {"02-30-92", 4444},
    // Unreadable texts.
    {"", Invalid},
    {"        ", Invalid},
    {"00-10-90", Invalid},
    {"13-01-90", Invalid},
    {"01-00-90", Invalid},
    {"01-32-90", Invalid},
    {"1-1-80", Invalid},
    {"12--31-99", Invalid},
    {"12./31/99", Invalid},
    {"12-31-199", Invalid},
    {"12-31-99AB", Invalid},
    // After a two-digit year anything starts a four-digit one.
    {"12-31-99 ", Invalid},
    {"12-31-1999xyz", 7305},
    // The text ends before a needed character (also right after a dropped separator).
    {"1", Invalid},
    {"12", Invalid},
    {"123", Invalid},
    {"01-01", Invalid},
    {"01-01-", Invalid},
    {"01-01-8", Invalid},
    {"12-31-9", Invalid},
    {"12-", Invalid},
    {"12-31-99-", Invalid},
    // Non-digits read as code minus 48.
    {"0:-01-80", 275},
    {"12-31-19 99", 9497},
    {"01-01-AB", -26088},
    // 8-bit wrap of a field: "I7" is 25 * 10 + 7 = 257, that is month 1.
    {"I7-01-80", 1},
    // "~~" is 78 * 10 + 78 = 858, that is 90 modulo 256, in a two- and a four-digit year.
    {"06-15-~~", 3819},
    {"06-15-19~~", 3819},
    {"06-15-90", 3819},
    // A "." then a "/" keeps the "/" as a digit (47 - 48 = 255).
    {"./12-31-99", Invalid},
    // Offset 255: 175 * 365 + 178 / 4 + 1 = 63920, read as signed -1616. As a four-digit year
    // the same century gives 25 * 100 + 0, far above 2065.
    {"01-01-I5", -1616},
    {"01-01-I500", Invalid},
    // Whatever follows the fourth year digit is ignored, separators included.
    {"12-31-1999-", 7305},
    {"12-31-1999/.x", 7305},
};

TEST(DateToDayNumberTest, KnownTextsGiveTheirDayNumbers) {
  for (const DateCase& c : KnownDates) {
    EXPECT_EQ(DateToDayNumber(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(DateToDayNumberTest, TextIsOnlyRead) {
  std::string text = "12/31/1999";
  const std::string before = text;
  DateToDayNumber(text);
  EXPECT_EQ(text, before);
}

// Days since 31 December 1979 in the Gregorian calendar.
int GregorianDayNumber(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  const sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  const sys_days dayZero = std::chrono::year{1979} / December / std::chrono::day{31};
  return static_cast<int>((date - dayZero).count());
}

std::string TwoDigits(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02u", value % 100);
  return text;
}

// From 1 March 1900 on the result is the Gregorian day count, for every date to 2065, in the
// eight-digit form and with separators.
TEST(DateToDayNumberTest, FourDigitYearsMatchGregorianCount) {
  using namespace std::chrono;
  const sys_days first = std::chrono::year{1900} / March / std::chrono::day{1};
  const sys_days last = std::chrono::year{2065} / December / std::chrono::day{31};
  for (sys_days date = first; date <= last; date += days{1}) {
    const year_month_day ymd{date};
    const int year = static_cast<int>(ymd.year());
    const std::string mm = TwoDigits(static_cast<unsigned>(ymd.month()));
    const std::string dd = TwoDigits(static_cast<unsigned>(ymd.day()));
    const std::string yyyy = TwoDigits(year / 100) + TwoDigits(year % 100);
    const int expected = GregorianDayNumber(year, static_cast<unsigned>(ymd.month()),
                                            static_cast<unsigned>(ymd.day()));
    ASSERT_EQ(DateToDayNumber(mm + dd + yyyy), expected) << mm + dd + yyyy;
    ASSERT_EQ(DateToDayNumber(mm + "/" + dd + "/" + yyyy), expected) << mm + "/" + dd + "/" + yyyy;
  }
}

// The day count of a calendar whose leap years are every fourth one from 1900, with no century
// rule, for the years 1900 to 2155: derived from the Gregorian count, which drops 1900-02-29 and
// 2100-02-29.
int FourYearLeapDayNumber(int year, unsigned month, unsigned day) {
  const bool gregorianLeap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month == 2 && day == 29 && !gregorianLeap) return FourYearLeapDayNumber(year, 2, 28) + 1;
  int shift = 0;
  if (year == 1900 && month <= 2) shift = -1;
  if (year > 2100 || (year == 2100 && month > 2)) shift = 1;
  return GregorianDayNumber(year, month, day) + shift;
}

// A two-digit year made of any characters gives offsets 0 to 255 (offset 10 * t + u written with
// the characters 48 + t and 48 + u); beyond the valid range the result wraps to 16 bits.
TEST(DateToDayNumberTest, TwoDigitYearOffsetsUpTo255Wrap) {
  constexpr unsigned MonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int offset = 0; offset <= 255; ++offset) {
    const std::string yy = {static_cast<char>('0' + offset / 10),
                            static_cast<char>('0' + offset % 10)};
    for (unsigned month = 1; month <= 12; ++month) {
      const unsigned lastDay = MonthLengths[month - 1] + (month == 2 && offset % 4 == 0 ? 1 : 0);
      for (unsigned day : {1u, lastDay}) {
        const int expected = FourYearLeapDayNumber(1900 + offset, month, day);
        const auto wrapped = static_cast<DayNumber>(static_cast<std::uint16_t>(expected));
        const std::string text = TwoDigits(month) + "-" + TwoDigits(day) + "-" + yy;
        ASSERT_EQ(DateToDayNumber(text), wrapped) << "text \"" << text << "\" offset " << offset;
      }
    }
  }
}

}  // namespace
