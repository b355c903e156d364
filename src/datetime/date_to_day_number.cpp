#include "datetime/date_to_day_number.h"

#include <cstddef>

namespace {

// Days of a common year before the first of each month, January first.
constexpr std::uint16_t DaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};

// Where the reading of one date text stands; lives for one call only.
struct DateText {
  const std::string& characters;
  std::size_t next;
};

bool TakeCharacter(DateText& text, unsigned char& character) {
  if (text.next >= text.characters.size()) return false;
  character = static_cast<unsigned char>(text.characters[text.next++]);
  return true;
}

// Reads one digit: at most one "/" or "-" and then at most one "." are skipped before it. The
// character is not checked for being a digit; its value is its code minus 48, in 8 bits.
// Fails when the text ends before the digit.
bool ReadDateDigit(DateText& text, std::uint8_t& digit) {
  unsigned char character = 0;
  if (!TakeCharacter(text, character)) return false;
  if (character == '/' || character == '-') {
    if (!TakeCharacter(text, character)) return false;
  }
  if (character == '.') {
    if (!TakeCharacter(text, character)) return false;
  }
  digit = static_cast<std::uint8_t>(character - 48);
  return true;
}

// Two digits as one 8-bit value: (10 x first + second) modulo 256.
bool ReadDateField(DateText& text, std::uint8_t& field) {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  if (!ReadDateDigit(text, first) || !ReadDateDigit(text, second)) return false;
  field = static_cast<std::uint8_t>(10 * first + second);
  return true;
}

constexpr int EarliestFourDigitYear = 1900;
constexpr int LatestFourDigitYear = 2065;

// Reads month, day and year; the year comes back as its offset from 1900.
bool ReadDate(DateText& text, std::uint8_t& month, std::uint8_t& day, std::uint16_t& yearOffset) {
  if (text.characters.empty()) return false;
  if (!ReadDateField(text, month) || month == 0 || month > 12) return false;
  if (!ReadDateField(text, day) || day == 0 || day > 31) return false;
  std::uint8_t century = 0;
  if (!ReadDateField(text, century)) return false;
  if (text.next >= text.characters.size()) {
    // Two-digit year: always 1900 + YY, with no range test.
    yearOffset = century;
    return true;
  }
  std::uint8_t yearInCentury = 0;
  if (!ReadDateField(text, yearInCentury)) return false;
  const auto year = static_cast<std::uint16_t>(century * 100 + yearInCentury);
  if (year < EarliestFourDigitYear || year > LatestFourDigitYear) return false;
  yearOffset = static_cast<std::uint16_t>(year - 1900);
  return true;
}

}  // namespace

DayNumber DateToDayNumber(const std::string& text) {
  DateText reading{text, 0};
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::uint16_t y = 0;
  if (!ReadDate(reading, month, day, y)) return InvalidDayNumber;

  // Every step wraps modulo 65536, as 16-bit registers would. Every year whose offset from 1900
  // is divisible by 4 is a leap year (1900 and 2000 alike).
  const int offset = y;
  auto n = static_cast<std::uint16_t>((offset - 80) * 365);
  const int leapDays = offset >= 80 ? (offset - 77) / 4 : (offset - 80) / 4;
  n = static_cast<std::uint16_t>(n + leapDays);
  n = static_cast<std::uint16_t>(n + DaysBeforeMonth[month - 1] + day);
  if (offset % 4 == 0 && month > 2) n = static_cast<std::uint16_t>(n + 1);
  return static_cast<DayNumber>(n);
}
