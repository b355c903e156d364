// Pop-up windows: a framed, optionally shadowed rectangle drawn straight into the text buffer,
// with the cells it covers saved on a stack so that windows nest and close in reverse order.
//
// Arguments are 1-based screen positions passed by value; only the low byte of each counts.
#pragma once

#include <array>
#include <cstdint>

// The characters of one frame style, code page 437.
struct FrameStyle {
  std::uint8_t topLeft;
  std::uint8_t topRight;
  std::uint8_t bottomLeft;
  std::uint8_t bottomRight;
  std::uint8_t vertical;
  std::uint8_t horizontal;
};

// Style 0 (no frame) and styles 1-8.
extern const std::array<FrameStyle, 9> FrameTable;

// Saves what the window and its shadow will cover, optionally shows it growing from its
// centre (explode 1), blanks it in the attribute, draws the frame (style 1-8; 0 = none; 9 and
// above become 1) and the shadow (1 = left and below, 2 = right and below; 3 and above = none).
// A window whose bottom edge would lie below row 23 or whose right edge beyond column 78, or
// one the save stack has no room for, is ignored without a word.
void OpenWindow(std::int16_t top, std::int16_t left, std::int16_t height, std::int16_t width,
                std::int16_t attribute, std::int16_t style, std::int16_t shadow,
                std::int16_t explode);

// Puts back the cells saved by the most recent open window. Returns 0, or 1 when no window is
// open (and then changes nothing).
int CloseWindow();
