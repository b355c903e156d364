// Feeds arbitrary texts to DateToDayNumber and checks its results two ways: every eight-character
// text against a small re-derivation of the reading rules with a day count done by iteration,
// and a well-formed four-digit-year date built from the input against the Gregorian calendar.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datetime/date_to_day_number.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text, int got, int expected) {
  std::fprintf(stderr, "%s: text of %zu bytes, got %d, expected %d\n", what, text.size(), got,
               expected);
  std::abort();
}

// Days before 1 January of 1900 + offset, counted from 1 January 1900, in a calendar whose leap
// years are those with an offset divisible by 4.
int DaysBeforeYear(int offset) {
  int days = 0;
  for (int y = 0; y < offset; ++y) days += y % 4 == 0 ? 366 : 365;
  return days;
}

int RederivedDayNumber(int offset, int month, int day) {
  const int lengths[12] = {31, offset % 4 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = DaysBeforeYear(offset) + day;
  for (int m = 1; m < month; ++m) days += lengths[m - 1];
  const int fromEpoch = days - DaysBeforeYear(80);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(fromEpoch));
}

int Rederive(const std::string& text) {
  std::size_t i = 0;
  // Next digit value, or -1 at the end of the text; skips "/" or "-", then ".".
  auto digit = [&]() -> int {
    if (i < text.size() && (text[i] == '/' || text[i] == '-')) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    if (i >= text.size()) return -1;
    return (static_cast<unsigned char>(text[i++]) + 256 - 48) % 256;
  };
  auto field = [&]() -> int {
    const int a = digit();
    if (a < 0) return -1;
    const int b = digit();
    if (b < 0) return -1;
    return (a * 10 + b) % 256;
  };
  const int month = field();
  if (month < 1 || month > 12) return InvalidDayNumber;
  const int day = field();
  if (day < 1 || day > 31) return InvalidDayNumber;
  const int yy = field();
  if (yy < 0) return InvalidDayNumber;
  if (i == text.size()) return RederivedDayNumber(yy, month, day);
  const int rest = field();
  if (rest < 0) return InvalidDayNumber;
  const int year = yy * 100 + rest;
  if (year < 1900 || year > 2065) return InvalidDayNumber;
  return RederivedDayNumber(year - 1900, month, day);
}

void CheckWellFormedDate(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  if (size < 3) return;
  const sys_days first = year{1900} / March / day{1};
  const sys_days last = year{2065} / December / day{31};
  const sys_days dayZero = year{1979} / December / day{31};
  const int span = static_cast<int>((last - first).count()) + 1;
  const sys_days date = first + days{(data[0] | data[1] << 8) % span};
  const year_month_day ymd{date};
  static const char* const Separators[] = {"", "-", "/", ".", "-.", "/."};
  const std::uint8_t choice = data[2];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02u%02u%04d", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
  std::string text = (choice & 0x80) ? "." : "";
  text += std::string(digits, 2) + Separators[choice % 6] + std::string(digits + 2, 2) +
          Separators[(choice / 6) % 6] + std::string(digits + 4, 4);
  text.append(reinterpret_cast<const char*>(data + 3), size - 3);  // ignored after the year
  const int expected = static_cast<int>((date - dayZero).count());
  const int got = DateToDayNumber(text);
  if (got != expected) Fail("Gregorian count", text, got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int got = DateToDayNumber(text);
  if (size == 8) {
    const int expected = Rederive(text);
    if (got != expected) Fail("re-derivation", text, got, expected);
  }
  CheckWellFormedDate(data, size);
  return 0;
}
