/*
 * Helpers for byte-string texts, in which codes out of range end the run and fixed fields are
 * padded with blanks.
 */
#include "console/texts.h"

#include <algorithm>

#include "console/run_error.h"
#include "platform/dos_names.h"

namespace {
constexpr char Blank = ' ';
constexpr int LargestCharCode = 255;
}  // namespace

Text UpperCase(const Text& text) {
  return UpperCaseAscii(text);
}

Text Blanks(int count, CallSite where) {
  // Checked before the cast, which would turn -1 into an enormous size.
  if (count < 0) FatalErrorReport(RunErrorArgumentOutOfRange, where);
  return Text(static_cast<std::size_t>(count), Blank);
}

Text CharText(int code, CallSite where) {
  if (code < 0 || code > LargestCharCode) FatalErrorReport(RunErrorArgumentOutOfRange, where);
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

bool CompareText(const Text& a, const Text& b) {
  return a == b;
}

// Exactly width bytes are written, with no terminating zero: "VUZ" in width 8 gives three letters
// and five blanks.
void AssignFixed(char* field, std::size_t width, const Text& text) {
  std::size_t copied = std::min(width, text.size());
  std::copy_n(text.data(), copied, field);
  std::fill(field + copied, field + width, Blank);
}
