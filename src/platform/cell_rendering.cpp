#include "platform/cell_rendering.h"

CellLook LookOfAttribute(std::uint8_t attribute, TerminalColours colours, int colourPairs) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colours != TerminalColours::None) {
    look.pair = ColourPairNumber(foreground, background, colours);
    if (look.pair >= colourPairs) {
      // Too few pairs for this one: its character is invisible anyway (same colour as the
      // background), so show a blank on that background.
      look.blank = true;
      look.pair = ColourPairNumber(background == 7 ? 0 : 7, background, colours);
    }
    look.bold = colours == TerminalColours::Eight && foreground >= 8;
    return look;
  }
  // Monochrome: what a monochrome display makes of the attribute.
  look.blank = foreground == background;
  look.bold = foreground >= 8;
  look.reverse = background != 0;
  look.underline = background == 0 && (foreground & 7) == 1;
  return look;
}
