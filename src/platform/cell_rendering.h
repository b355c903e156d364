// How a cell's attribute looks on a terminal: a pure function of the PC attribute byte (blink
// bit, background 0-7, foreground 0-15) and what the terminal can show, free of curses.
#pragma once

#include <cstdint>

enum class TerminalColours {
  None,     // monochrome: bold, reverse and underline only
  Eight,    // eight colours; the bright foregrounds are shown bold
  Sixteen,  // sixteen foreground colours
};

struct CellLook {
  int pair = 0;  // the colour pair (see ColourPairNumber); 0 on a monochrome terminal
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool blank = false;  // the character cannot be seen (same colour as its background): a blank
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The PC's colour numbers, as the presenter sets the pairs up: the pair of a foreground (0-15,
// or 0-7 with eight colours) on a background (0-7). Pair 0 is the terminal's own.
constexpr int ColourPairNumber(int foreground, int background, TerminalColours colours) {
  const int foregrounds = colours == TerminalColours::Sixteen ? 16 : 8;
  return 1 + background * foregrounds + foreground % foregrounds;
}

// The look of the attribute on a terminal with these colours and this many colour pairs. A pair
// the terminal does not have belongs to a character of its background's colour: it shows as a
// blank on that background.
CellLook LookOfAttribute(std::uint8_t attribute, TerminalColours colours, int colourPairs);
