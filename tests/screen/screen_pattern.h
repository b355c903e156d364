// A text buffer where every cell differs from its neighbours, so that any cell a routine writes
// or fails to restore shows up.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text_buffer.h"

inline void FillPattern() {
  for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
    WriteCell(2 * i, TextCell{static_cast<std::uint8_t>(i * 7 + 3),
                              static_cast<std::uint8_t>(i * 13 + 1)});
}

inline std::vector<std::uint8_t> Snapshot() {
  return std::vector<std::uint8_t>(TextBuffer(), TextBuffer() + TextBufferBytes);
}

// The cell at 1-based row and column.
inline TextCell CellAt(int row, int column) {
  return ReadCell(CellPosition(row - 1, column - 1));
}

inline void PutCellAt(std::vector<std::uint8_t>& screen, int row, int column, TextCell cell) {
  const int position = CellPosition(row - 1, column - 1);
  screen[position] = cell.character;
  screen[position + 1] = cell.attribute;
}
