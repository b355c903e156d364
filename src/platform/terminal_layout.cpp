#include "platform/terminal_layout.h"

#include <algorithm>
#include <cstdint>

#include "platform/text_buffer.h"

namespace {

// Whether a row of the buffer holds no text: only blanks and frame pieces (the intro's top
// edge, an empty row).
bool RowHoldsNoText(const std::uint8_t* cells, int row) {
  for (int column = 0; column < ScreenColumns; ++column) {
    std::uint8_t character = cells[CellPosition(row, column)];
    bool framePiece = character >= 0xB0 && character <= 0xDF;
    if (!BlankCharacter(character) && !framePiece) return false;
  }
  return true;
}

}  // namespace

TerminalLayout LayoutFor(int lines, int cols, const std::uint8_t* cells) {
  TerminalLayout layout{ScreenRows, std::min(cols, ScreenColumns), -1};
  // One row short (80 x 24, the usual size of a terminal window): rows 1 to 24, all the rows
  // that scroll, are shown as they stand; row 25, which holds nothing but the intro's bottom
  // edge, is left out. The hint then takes the top row, but only while that row holds no text.
  if (lines == ScreenRows - 1 && cols >= ScreenColumns) {
    layout.rows = ScreenRows - 1;
    if (RowHoldsNoText(cells, 0)) layout.hintRow = 0;
  } else if (lines < ScreenRows || cols < ScreenColumns) {
    layout.hintRow = std::min(lines - 1, ScreenRows);
    layout.rows = layout.hintRow;
  }
  return layout;
}

bool AreaFits(const CellArea& area, int rows, int columns, int hintRow) {
  if (area.bottom >= rows || area.right >= columns) return false;
  return hintRow < area.top || hintRow > area.bottom;
}
