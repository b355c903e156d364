/*
 * Checks how a PC text attribute byte becomes a terminal colour pair and a set of flags, with
 * sixteen colours, eight or none. The pair arithmetic is pinned first, and the table of whole
 * looks then relies on the same numbering.
 */
#include "platform/cell_rendering.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using enum TerminalColours;

// 1 + background x foregrounds + foreground, as the presenter sets the pairs up.
TEST(CellRendering, ColourPairsCountBackgroundsThenForegrounds) {
  EXPECT_EQ(ColourPairNumber(0, 0, Sixteen), 1);
  EXPECT_EQ(ColourPairNumber(15, 0, Sixteen), 16);
  // Foreground comes first, then background: 1 + 7 x 16 + 15 = 128, the highest pair of the
  // sixteen-colour set.
  EXPECT_EQ(ColourPairNumber(15, 7, Sixteen), 128);
  EXPECT_EQ(ColourPairNumber(7, 1, Eight), 16);
  // Foreground 15 folds to 7, so 1 + 1 x 8 + 7 gives the same pair as the line above.
  EXPECT_EQ(ColourPairNumber(15, 1, Eight), 16) << "eight colours: the bright ones bold instead";
}

TEST(CellRendering, EachAttributeLooksAsThePcShowsIt) {
  const struct {
    const char* what;
    // Low four bits foreground, next three background, top bit blink: 0xCE is 14 on 4, blinking,
    // so pair 1 + 4 x 16 + 14 = 79.
    std::uint8_t attribute;
    TerminalColours colours;
    // With 60 pairs, 0x77 would need pair 64; the look expected is a blank in pair 57, which keeps
    // background 7 with foreground 0.
    int colourPairs;
    CellLook look;
  } cases[] = {
      // pair, blink, bold, reverse, underline, blank
      {"white on black, 16 colours", 0x0F, Sixteen, 256, {16, false, false, false, false, false}},
      {"white on blue, 16 colours", 0x1F, Sixteen, 256, {32, false, false, false, false, false}},
      {"blinking yellow on red", 0xCE, Sixteen, 256, {79, true, false, false, false, false}},
      {"bright white, 8 colours", 0x0F, Eight, 64, {8, false, true, false, false, false}},
      {"grey on blue, 8 colours", 0x17, Eight, 64, {16, false, false, false, false, false}},
      {"black on black, too few pairs", 0x00, Eight, 1, {8, false, false, false, false, true}},
      {"white on white, too few pairs", 0x77, Eight, 60, {57, false, false, false, false, true}},
      {"mono: grey on black", 0x07, None, 0, {0, false, false, false, false, false}},
      {"mono: bright on black", 0x0F, None, 0, {0, false, true, false, false, false}},
      {"mono: blue on black underlines", 0x01, None, 0, {0, false, false, false, true, false}},
      {"mono: on a background reverses", 0x70, None, 0, {0, false, false, true, false, false}},
      {"mono: same colours are a blank", 0x44, None, 0, {0, false, false, true, false, true}},
      {"mono: blinking", 0x87, None, 0, {0, true, false, false, false, false}},
  };
  for (const auto& c : cases) {
    const CellLook look = LookOfAttribute(c.attribute, c.colours, c.colourPairs);
    // A mismatch does not stop the loop, so one run reports every row that differs.
    EXPECT_EQ(look, c.look) << c.what << ": pair " << look.pair << " blink " << look.blink
                            << " bold " << look.bold << " reverse " << look.reverse << " underline "
                            << look.underline << " blank " << look.blank;
  }
}

}  // namespace
