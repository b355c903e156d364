#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, GlyphsOfTheCodePage) {
  struct Case {
    std::uint8_t character;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x1F, U'\u25BC'}, {'A', U'A'},       {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.character), c.glyph) << int(c.character);
}

// Every character but 00h (shown as a blank, like 20h) has its own glyph, found back again.
TEST(Cp437, EveryGlyphIsDistinctAndMapsBack) {
  std::set<char32_t> seen;
  for (int character = 1; character < 256; ++character) {
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(character));
    EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph for " << character;
    EXPECT_EQ(UnicodeToCp437(glyph), character);
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // the euro sign is not in the code page
}

// Without Unicode every character is still one printable ASCII character, and frames are
// line drawing.
TEST(Cp437, FallbackIsPrintableAsciiAndFramesAreLineDrawing) {
  for (int character = 0; character < 256; ++character) {
    char ascii = Cp437ToFallback(static_cast<std::uint8_t>(character)).ascii;
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F) << character;
  }
  struct Case {
    std::uint8_t character;
    LinePiece piece;
    char ascii;
  };
  const Case cases[] = {
      {0xC4, LinePiece::Horizontal, '-'},  {0xCD, LinePiece::Horizontal, '='},
      {0xB3, LinePiece::Vertical, '|'},    {0xDA, LinePiece::TopLeft, '+'},
      {0xBB, LinePiece::TopRight, '+'},    {0xC8, LinePiece::BottomLeft, '+'},
      {0xD9, LinePiece::BottomRight, '+'}, {0xC5, LinePiece::Cross, '+'},
      {0xDB, LinePiece::FullBlock, '#'},   {0x82, LinePiece::None, 'e'},
      {'x', LinePiece::None, 'x'},
  };
  for (const Case& c : cases) {
    Cp437Fallback fallback = Cp437ToFallback(c.character);
    EXPECT_EQ(fallback.piece, c.piece) << int(c.character);
    EXPECT_EQ(fallback.ascii, c.ascii) << int(c.character);
  }
}

}  // namespace
