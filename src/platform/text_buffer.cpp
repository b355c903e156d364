/*
 * Keeps the screen in one static byte array, blank from its initialisation on; the raw pointer and
 * the cell functions reach the same bytes.
 */
#include "platform/text_buffer.h"

#include <algorithm>
#include <array>

namespace {
std::array<std::uint8_t, TextBufferBytes> DisplayMemory = [] {
  std::array<std::uint8_t, TextBufferBytes> memory{};
  for (int i = 0; i < TextBufferBytes; i += 2) {
    memory[i] = ' ';
    memory[i + 1] = 0x07;
  }
  return memory;
}();
}  // namespace

std::uint8_t* TextBuffer() {
  return DisplayMemory.data();
}

// The position is an unchecked, even byte offset: cell (1, 2) is at 160 + 4 = 164, its attribute
// at 165.
TextCell ReadCell(int position) {
  return TextCell{DisplayMemory[position], DisplayMemory[position + 1]};
}

void WriteCell(int position, TextCell cell) {
  DisplayMemory[position] = cell.character;
  DisplayMemory[position + 1] = cell.attribute;
}

// A rectangle wholly off the screen ends up with top > bottom or left > right after clipping, so
// nothing is written.
void BlankRectangle(int top, int left, int bottom, int right, std::uint8_t attribute) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, ScreenRows - 1);
  right = std::min(right, ScreenColumns - 1);
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      WriteCell(CellPosition(row, column), TextCell{' ', attribute});
}

void ResetTextBuffer() {
  for (int i = 0; i < TextBufferBytes; i += 2) WriteCell(i, TextCell{' ', 0x07});
}
