// Code page 437, the PC's character set, as the terminal shows it.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode code point of the glyph a PC shows for the character byte. The control codes
// 01h-1Fh and 7Fh are the PC's symbols (smileys, arrows, ...), 00h shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t character);

// The character byte whose glyph is the code point, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t codePoint);

// Writes the UTF-8 form of a code point below 10000h (1 to 3 bytes) to out and returns its
// length. Async-signal-safe: the terminal is drawn with it from a signal handler too.
std::size_t EncodeUtf8(char32_t codePoint, char* out);

// For terminals that cannot show Unicode: line drawing from the terminal's alternate
// character set, everything else as the nearest plain ASCII character.
enum class LinePiece : std::uint8_t {
  None,  // not line drawing: use the ASCII character
  Horizontal,
  Vertical,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  TeeLeft,    // ├ : the line goes right from a vertical
  TeeRight,   // ┤
  TeeTop,     // ┬
  TeeBottom,  // ┴
  Cross,
  LightShade,
  MediumShade,
  FullBlock,
};

struct Cp437Fallback {
  LinePiece piece;
  char ascii;  // shown when piece is None, or when the terminal has no alternate character set
};

Cp437Fallback Cp437ToFallback(std::uint8_t character);
