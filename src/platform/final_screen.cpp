/*
 * Copies the text screen's characters to a terminal descriptor row by row, trimming blanks at the
 * end of each row and below the last used one. Each row is built in a static buffer and sent with
 * its line end in one request, so no memory is allocated.
 */
#include "platform/final_screen.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/text_buffer.h"

namespace {

bool BlankRow(const std::uint8_t* cells, int row) {
  for (int column = 0; column < ScreenColumns; ++column)
    if (!BlankCharacter(cells[CellPosition(row, column)])) return false;
  return true;
}

}  // namespace

void WriteToTerminal(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written <= 0) return;  // a terminal that is gone takes nothing more
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void WriteFinalScreen(int descriptor, bool unicode) {
  const std::uint8_t* cells = TextBuffer();
  int first = 0;
  // On a blank screen last drops to -1 and the row loop never runs.
  int last = ScreenRows - 1;
  while (last >= first && BlankRow(cells, last)) --last;
  // A code page 437 character takes at most three bytes in UTF-8; the two extra are for the line
  // end.
  static char line[ScreenColumns * 3 + 2];
  for (int row = first; row <= last; ++row) {
    int end = ScreenColumns;
    while (end > 0 && BlankCharacter(cells[CellPosition(row, end - 1)])) --end;
    std::size_t length = 0;
    for (int column = 0; column < end; ++column) {
      std::uint8_t character = cells[CellPosition(row, column)];
      if (unicode) {
        length += EncodeUtf8(Cp437ToUnicode(character), line + length);
      } else {
        line[length++] = Cp437ToFallback(character).ascii;
      }
    }
    // The carriage return brings the cursor to the first column even where the terminal does not
    // add one to a line feed.
    line[length++] = '\r';
    line[length++] = '\n';
    WriteToTerminal(descriptor, line, length);
  }
}
