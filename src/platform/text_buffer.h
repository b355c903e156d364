// The PC's text display, as a plain 80 x 25 buffer of cells in memory.
//
// Every writer of the screen (console printing, pop-up windows, the screen painter) works on
// this buffer; the terminal presenter (terminal.h) shows it on the user's terminal.
// Cell (r, c), 0-based, lies at byte 160 * r + 2 * c: the character byte (code page 437),
// then the attribute byte (bits 0-3 foreground, 4-6 background, 7 blink).
#pragma once

#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int TextBufferBytes = ScreenColumns * ScreenRows * 2;

struct TextCell {
  std::uint8_t character;
  std::uint8_t attribute;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

// Byte position of the 0-based cell (row, column).
constexpr int CellPosition(int row, int column) {
  return 160 * row + 2 * column;
}

// Whether a cell's character shows nothing: a blank, or NUL or FFh, which code page 437 draws
// as blanks too (what the last screen's plain text and the hint's row leave out).
constexpr bool BlankCharacter(std::uint8_t character) {
  return character == ' ' || character == 0x00 || character == 0xFF;
}

// The 4000 bytes of the display memory. Positions outside it are never valid.
std::uint8_t* TextBuffer();

TextCell ReadCell(int position);
void WriteCell(int position, TextCell cell);

// Fills the rectangle of 0-based rows top..bottom and columns left..right with blanks in the
// attribute (what BIOS video service 07h does with a line count of 0). Coordinates outside the
// screen are clipped.
void BlankRectangle(int top, int left, int bottom, int right, std::uint8_t attribute);

// Resets the whole buffer to blanks in attribute 07h (tests use it between cases).
void ResetTextBuffer();
