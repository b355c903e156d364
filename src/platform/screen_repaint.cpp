#define NCURSES_WIDECHAR 1
#include "platform/screen_repaint.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/terminfo.h"
#include "platform/text_buffer.h"

namespace {

// What RepaintScreen sends, prepared while presenting begins because a signal handler can
// neither ask curses nor the terminal's description: the sequence that puts the cursor at the
// start of each row, and the one that gives each attribute byte its look.
struct Sequence {
  char bytes[48];
  std::size_t length = 0;
};
std::array<Sequence, ScreenRows + 1> RowStarts;  // the hint may stand on the row below the screen
std::array<Sequence, 256> AttributeLooks;
Sequence NormalLook;
Sequence HintLook;
Sequence ClearAll;
bool RepaintPrepared = false;

bool Unicode = false;
int Descriptor = -1;
TerminalColours Colours = TerminalColours::None;

bool Prepare(Sequence& sequence, const std::string& text) {
  if (text.size() > sizeof sequence.bytes) return false;
  std::memcpy(sequence.bytes, text.data(), text.size());
  sequence.length = text.size();
  return true;
}

// The look of the attribute as the curses colour pairs give it (SetUpColourPairs).
std::string LookSequence(std::uint8_t attribute) {
  const CellLook look = LookOfAttribute(attribute, Colours, COLOR_PAIRS);
  std::string text = TerminfoString("sgr0");
  if (look.blink) text += TerminfoString("blink");
  if (look.bold) text += TerminfoString("bold");
  if (look.reverse) text += TerminfoString("rev");
  if (look.underline) text += TerminfoString("smul");
  if (look.pair > 0) {
    const int foregrounds = Colours == TerminalColours::Sixteen ? 16 : 8;
    const int foreground = (look.pair - 1) % foregrounds;
    const int background = (look.pair - 1) / foregrounds;
    text +=
        TerminfoWithParameters("setaf", CursesColour[foreground & 7] + (foreground >= 8 ? 8 : 0));
    text += TerminfoWithParameters("setab", CursesColour[background & 7]);
  }
  return text;
}

}  // namespace

void PrepareRepaint(bool unicode, int descriptor, TerminalColours colours) {
  Unicode = unicode;
  Descriptor = descriptor;
  Colours = colours;
  RepaintPrepared = false;
  for (int row = 0; row <= ScreenRows; ++row)
    if (!Prepare(RowStarts[row], TerminfoWithParameters("cup", row, 0)) ||
        RowStarts[row].length == 0)
      return;
  for (int attribute = 0; attribute < 256; ++attribute)
    if (!Prepare(AttributeLooks[attribute], LookSequence(static_cast<std::uint8_t>(attribute))))
      return;
  if (!Prepare(NormalLook, TerminfoString("sgr0"))) return;
  if (!Prepare(HintLook, TerminfoString("sgr0") + TerminfoString("rev"))) return;
  // What is left of an earlier size (or the shell's screen) is cleared first.
  if (!Prepare(ClearAll, TerminfoString("sgr0") + TerminfoString("clear"))) return;
  RepaintPrepared = true;
}

namespace {

// Async-signal-safe output into a static buffer, sent when full and at the end.
char RepaintBytes[4096];
std::size_t RepaintLength = 0;

void SendRepaintBytes() {
  std::size_t sent = 0;
  while (sent < RepaintLength) {
    const ssize_t written = write(Descriptor, RepaintBytes + sent, RepaintLength - sent);
    if (written <= 0) break;  // a terminal that is gone takes nothing more
    sent += static_cast<std::size_t>(written);
  }
  RepaintLength = 0;
}

void AddRepaintBytes(const char* bytes, std::size_t length) {
  if (RepaintLength + length > sizeof RepaintBytes) SendRepaintBytes();
  std::memcpy(RepaintBytes + RepaintLength, bytes, length);
  RepaintLength += length;
}

// Sends the cells of one row from column 0 up to `end`, in their looks.
void RepaintRow(const std::uint8_t* cells, int row, int end) {
  AddRepaintBytes(RowStarts[row].bytes, RowStarts[row].length);
  int shownAttribute = -1;
  for (int column = 0; column < end; ++column) {
    const std::uint8_t character = cells[CellPosition(row, column)];
    const std::uint8_t attribute = cells[CellPosition(row, column) + 1];
    if (attribute != shownAttribute) {
      AddRepaintBytes(AttributeLooks[attribute].bytes, AttributeLooks[attribute].length);
      shownAttribute = attribute;
    }
    const bool blank = LookOfAttribute(attribute, Colours, COLOR_PAIRS).blank;
    char glyph[4];
    std::size_t length = 1;
    if (blank) {
      glyph[0] = ' ';
    } else if (Unicode) {
      length = EncodeUtf8(Cp437ToUnicode(character), glyph);
    } else {
      glyph[0] = Cp437ToFallback(character).ascii;
    }
    AddRepaintBytes(glyph, length);
  }
}

}  // namespace

bool RepaintReady() {
  return RepaintPrepared;
}

void RepaintScreen(const std::uint8_t* cells, const RepaintArea& area, const char* message) {
  AddRepaintBytes(ClearAll.bytes, ClearAll.length);
  for (int row = 0; row < area.rows; ++row) {
    if (row == area.hintRow) continue;
    // The terminal's bottom right cell is left out: writing it scrolls some terminals.
    const bool lastCell = row == area.lines - 1 && area.columns == area.cols;
    RepaintRow(cells, row, lastCell ? area.columns - 1 : area.columns);
  }
  if (area.hintRow >= 0) {
    std::size_t length = std::strlen(message);
    std::size_t room = area.cols;
    if (area.hintRow == area.lines - 1) --room;  // not the bottom right cell
    AddRepaintBytes(RowStarts[area.hintRow].bytes, RowStarts[area.hintRow].length);
    AddRepaintBytes(HintLook.bytes, HintLook.length);
    AddRepaintBytes(message, std::min(length, room));
  }
  // The cursor's row again up to the cursor, which leaves the cursor where the console has it.
  if (area.cursorRow != area.hintRow) RepaintRow(cells, area.cursorRow, area.cursorColumn);
  AddRepaintBytes(NormalLook.bytes, NormalLook.length);
  SendRepaintBytes();
}
