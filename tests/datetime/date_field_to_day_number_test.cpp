#include "datetime/date_field_to_day_number.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datetime/date_to_day_number.h"

namespace {

std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    shown += hex;
  }
  return shown;
}

// Every text of the form MM?DD?YY with digits anywhere, each separator pair in turn: the quick
// reading must give exactly what the date rule gives, valid or not.
TEST(DateFieldToDayNumber, EveryTwoDigitYearFormAgreesWithTheDateRule) {
  const char separators[] = "-/.";
  int mismatches = 0;
  for (int value = 0; value < 1000000; ++value) {
    char field[9];
    std::snprintf(field, sizeof field, "%02d%c%02d%c%02d", value / 10000, separators[value % 3],
                  value / 100 % 100, separators[value / 3 % 3], value % 100);
    const std::string text(field, 8);
    if (DateFieldToDayNumber(field) != DateToDayNumber(text) && ++mismatches <= 5) {
      ADD_FAILURE() << Shown(text) << ": " << DateFieldToDayNumber(field) << " against "
                    << DateToDayNumber(text);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every month and day field from 00 to 99 with four-digit years around and inside the accepted
// range, and the year's ends.
TEST(DateFieldToDayNumber, EveryFourDigitYearFormAgreesWithTheDateRule) {
  std::vector<int> years = {0, 1, 99, 100, 999, 1000, 1899, 2066, 2099, 2100, 5000, 9999};
  for (int year = 1900; year <= 2065; ++year) years.push_back(year);
  int mismatches = 0;
  for (int year : years) {
    for (int monthDay = 0; monthDay < 10000; ++monthDay) {
      char field[9];
      std::snprintf(field, sizeof field, "%04d%04d", monthDay, year);
      const std::string text(field, 8);
      if (DateFieldToDayNumber(field) != DateToDayNumber(text) && ++mismatches <= 5) {
        ADD_FAILURE() << Shown(text) << ": " << DateFieldToDayNumber(field) << " against "
                      << DateToDayNumber(text);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

struct FieldCase {
  std::string field;  // eight bytes
  DayNumber expected;
};

// Texts near the usual forms, which the general reading decides, and a few of the usual forms
// with their known day numbers.
const std::vector<FieldCase> FieldCases = {
    {"12-31-99", 7305},
    {"12/31/99", 7305},
    {"12.31.99", 7305},
    {"12311999", 7305},
    {"01-01-80", 1},
    {"12-31-79", 0},
    {"02-29-00", -29160},
    {"12312065", 31412},
    {"01012066", InvalidDayNumber},
    {"12311899", InvalidDayNumber},
    {"13-01-90", InvalidDayNumber},
    {"00-10-90", InvalidDayNumber},
    {"01-32-90", InvalidDayNumber},
    {"02-31-99", 7002},
    {"12/.31/9", InvalidDayNumber},  // the text ends inside the year
    {"1/2/3/19", InvalidDayNumber},  // a four-digit year cut short
    {".12.31.9", InvalidDayNumber},
    {"0:-01-80", 275},    // ":" reads as the digit 10
    {"12-31-9 ", -1826},  // the blank is the digit 240: the year 9 x 10 + 240 = 74 (mod 256)
    {"12 31 99", InvalidDayNumber},  // a blank is no separator: the day reads as 243
    {"12--3199", InvalidDayNumber},
    {"12-3199x", InvalidDayNumber},  // the year cut short
    {"1231-999", InvalidDayNumber},
    {"01-01-AB", -26088},
    {"        ", InvalidDayNumber},
    {std::string("12-31-\0\0", 8), DateToDayNumber(std::string("12-31-\0\0", 8))},
    {std::string("\0\0\0\0\0\0\0\0", 8), InvalidDayNumber},
};

TEST(DateFieldToDayNumber, NearMissesGoToTheGeneralReading) {
  for (const FieldCase& c : FieldCases) {
    ASSERT_EQ(c.field.size(), 8u);
    EXPECT_EQ(DateFieldToDayNumber(c.field.data()), DateToDayNumber(c.field)) << Shown(c.field);
    EXPECT_EQ(DateFieldToDayNumber(c.field.data()), c.expected) << Shown(c.field);
  }
}

}  // namespace
