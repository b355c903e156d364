// Feeds arbitrary texts to DateToDayNumber and checks its results two ways: every eight-character
// text against the tests' reference rule (support/old_layout.h, its own reading of the date
// text and a day count by whole years), and a well-formed four-digit-year date built from the
// input against the Gregorian calendar.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datetime/date_to_day_number.h"
#include "support/old_layout.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text, int got, int expected) {
  std::fprintf(stderr, "%s: text of %zu bytes, got %d, expected %d\n", what, text.size(), got,
               expected);
  std::abort();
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
    const int expected = ReferenceDayNumber(text);
    if (got != expected) Fail("reference rule", text, got, expected);
  }
  CheckWellFormedDate(data, size);
  return 0;
}
