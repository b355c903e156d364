// The form a date text of a record is written in, and whether another date text is written
// in it: the witness of the dates the layout check counts (already_converted.h). Inline, for
// the check of a file in the new layout asks it of every record.
#pragma once

#include <cstdint>
#include <cstring>

#include "converter/log_records.h"

// The form a date text is written in: digits where it has digits, its other characters
// (separators, blanks) elsewhere; as eight bytes at once, since the check of a file in the new
// layout asks it of every record.
struct DateTextForm {
  std::uint64_t digits = 0;  // FFh at each byte of the text that is a digit
  std::uint64_t text = 0;    // the text's eight bytes
};

inline std::uint64_t EightBytes(const char* text) {
  static_assert(sizeof(std::uint64_t) == DateTextField.width);
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  return bytes;
}

inline DateTextForm FormOf(const char* date) {
  char digits[sizeof(std::uint64_t)];
  for (std::size_t i = 0; i < sizeof digits; ++i) {
    digits[i] = date[i] >= '0' && date[i] <= '9' ? '\xFF' : '\0';
  }
  return {EightBytes(digits), EightBytes(date)};
}

// Whether a date text is written in the given form. A byte is a digit when its high half is 3
// and its low half at most 9 (adding 6 to it leaves bit 4 clear); byte by byte, no carry
// crosses from one byte to the next.
inline bool WrittenInForm(const DateTextForm& form, const char* other) {
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  const std::uint64_t bytes = EightBytes(other);
  const std::uint64_t notThree = (bytes & (0xF0 * Ones)) ^ (0x30 * Ones);
  const std::uint64_t overNine = ((bytes & (0x0F * Ones)) + 0x06 * Ones) & (0x10 * Ones);
  return ((notThree | overNine) & form.digits) == 0 && ((bytes ^ form.text) & ~form.digits) == 0;
}
