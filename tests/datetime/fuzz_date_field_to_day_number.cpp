// Feeds eight-byte date fields to DateFieldToDayNumber and checks that it gives exactly what
// DateToDayNumber gives for the same text. Each input is taken twice: its first eight bytes as
// they are, and an eight-character text spelled from its bytes over digits, separators and a
// few other characters, so that the usual written forms and their near misses come up often.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datetime/date_field_to_day_number.h"
#include "datetime/date_to_day_number.h"

namespace {

void Compare(const char* field) {
  const int fast = DateFieldToDayNumber(field);
  const int general = DateToDayNumber(std::string(field, 8));
  if (fast == general) return;
  std::fprintf(stderr, "date field");
  for (int i = 0; i < 8; ++i) std::fprintf(stderr, " %02x", static_cast<unsigned char>(field[i]));
  std::fprintf(stderr, ": fast path %d, DateToDayNumber %d\n", fast, general);
  std::abort();
}

// Mostly digits, then the separators the date rule skips, then characters it reads as digits
// of other values or that end a form.
constexpr char Alphabet[] = "01234567890123456789-/.-/. :A\x00\x2f\x3a\xff";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char field[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 8 && i < size; ++i) field[i] = static_cast<char>(data[i]);
  Compare(field);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint8_t pick = i < size ? data[i] : 0;
    field[i] = Alphabet[pick % (sizeof Alphabet - 1)];
  }
  Compare(field);
  return 0;
}
