// Keeps the terminal in step with the text buffer through curses, comparing the buffer with a copy
// of the cells last sent so that an unchanged screen costs one comparison. NoteTerminalResized
// only sets a flag; the next PresentChangedCells takes the new size and clears ShownValid, which
// makes it draw everything. The question's cells choose the hint's words and decide what
// QuestionCellsOffTerminal answers. RepaintScreenNow goes round curses and leaves the Shown values
// alone. StartPresenting must run first, as it sets the descriptor and colours the others use.
#define NCURSES_WIDECHAR 1
#include "platform/terminal_presenter.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include "platform/cell_rendering.h"
#include "platform/cp437.h"
#include "platform/screen_repaint.h"
#include "platform/terminal_layout.h"
#include "platform/terminal_words.h"
#include "platform/text_buffer.h"

namespace {

// Set by NoteTerminalResized and cleared by TakeNewSize; this type may be written from a signal
// handler while the program reads it.
volatile std::sig_atomic_t ResizePending = 0;

bool Unicode = false;
int Descriptor = -1;
TerminalColours Colours = TerminalColours::None;

std::array<std::uint8_t, TextBufferBytes> ShownCells{};
// While false, ShownCells is not compared with the buffer and each cell in the layout is drawn.
bool ShownValid = false;
int CursorRow = 0;
int CursorColumn = 0;
// -1 matches no clamped cursor position, so the first presentation always places the cursor.
int ShownCursorRow = -1;
int ShownCursorColumn = -1;

// Sixteen colours need 129 pairs (1 + 8 * 16), pair 0 being the terminal's own default; with fewer
// colours or pairs the eight-colour set is used.
void SetUpColourPairs() {
  Colours = TerminalColours::None;
  if (!has_colors() || start_color() == ERR) return;
  Colours =
      COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16 ? TerminalColours::Sixteen : TerminalColours::Eight;
  const int foregrounds = Colours == TerminalColours::Sixteen ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const int pair = ColourPairNumber(foreground, background, Colours);
      if (pair >= COLOR_PAIRS) continue;
      // CursesColour reorders the low three bits only; the bright half lies 8 higher. Foreground
      // 12 gives CursesColour[4] + 8.
      short colour = CursesColour[foreground & 7] + (foreground >= 8 ? 8 : 0);
      init_pair(static_cast<short>(pair), colour, CursesColour[background]);
    }
  }
}

attr_t CursesAttributes(const CellLook& look) {
  attr_t attributes = A_NORMAL;
  if (look.blink) attributes |= A_BLINK;
  if (look.bold) attributes |= A_BOLD;
  if (look.reverse) attributes |= A_REVERSE;
  if (look.underline) attributes |= A_UNDERLINE;
  return attributes;
}

// The terminal's own line-drawing character of the piece (from its alternate character set),
// or 0 when it has none.
chtype LineDrawing(LinePiece piece) {
  // The ACS_ names read a table that curses fills when it starts, so they are looked up at each
  // call and not kept in a constant table.
  switch (piece) {
    case LinePiece::Horizontal:
      return ACS_HLINE;
    case LinePiece::Vertical:
      return ACS_VLINE;
    case LinePiece::TopLeft:
      return ACS_ULCORNER;
    case LinePiece::TopRight:
      return ACS_URCORNER;
    case LinePiece::BottomLeft:
      return ACS_LLCORNER;
    case LinePiece::BottomRight:
      return ACS_LRCORNER;
    case LinePiece::TeeLeft:
      return ACS_LTEE;
    case LinePiece::TeeRight:
      return ACS_RTEE;
    case LinePiece::TeeTop:
      return ACS_TTEE;
    case LinePiece::TeeBottom:
      return ACS_BTEE;
    case LinePiece::Cross:
      return ACS_PLUS;
    case LinePiece::LightShade:
      return ACS_BOARD;
    case LinePiece::MediumShade:
      return ACS_CKBOARD;
    case LinePiece::FullBlock:
      return ACS_BLOCK;
    case LinePiece::None:
      break;
  }
  return 0;
}

void DrawCell(int row, int column, TextCell cell) {
  const CellLook look = LookOfAttribute(cell.attribute, Colours, COLOR_PAIRS);
  const attr_t attributes = CursesAttributes(look);
  const auto pair = static_cast<short>(look.pair);
  std::uint8_t character = look.blank ? ' ' : cell.character;
  if (Unicode) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), L'\0'};
    cchar_t wide;
    setcchar(&wide, glyph, attributes, pair, nullptr);
    mvwadd_wch(stdscr, row, column, &wide);
    return;
  }
  Cp437Fallback fallback = Cp437ToFallback(character);
  chtype shape = fallback.piece == LinePiece::None ? 0 : LineDrawing(fallback.piece);
  // The cast to unsigned char keeps a negative char from spreading its sign into the attribute
  // bits of the chtype.
  if (shape == 0 || (shape & A_CHARTEXT) == 0) shape = static_cast<unsigned char>(fallback.ascii);
  mvwaddch(stdscr, row, column, shape | attributes | COLOR_PAIR(pair));
}

// Where the hint is on the terminal (-1: nowhere), as last drawn, and the rows and columns of
// the screen that were drawn then.
int ShownHintRow = -1;
int ShownRows = 0;
int ShownColumns = 0;
bool ShownAskingToEnlarge = false;

// The question's cells, when one is on the screen.
bool HaveQuestion = false;
CellArea Question{};

// The hint's words on a terminal of `cols` columns.
const char* HintMessage(const TerminalLayout& layout, int cols) {
  if (!HaveQuestion || AreaFits(Question, layout.rows, layout.columns, layout.hintRow))
    return TooSmallMessage;
  // sizeof counts the closing NUL, hence the - 1: the long form has 63 characters, so 63 columns
  // show it and 62 get the short one.
  return cols >= static_cast<int>(sizeof EnlargeToAnswerMessage - 1) ? EnlargeToAnswerMessage
                                                                     : EnlargeToAnswerShortMessage;
}

void TakeNewSize() {
  // Cleared before the size is read: a resize arriving after this line sets it again and is taken
  // up by the next presentation.
  ResizePending = 0;
  winsize size{};
  if (ioctl(Descriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  werase(stdscr);
  // Makes the next wrefresh clear the terminal and send everything, whatever curses believes is
  // there; RepaintScreenNow may have written without its knowledge.
  clearok(curscr, TRUE);
  ShownValid = false;
}

}  // namespace

void StartPresenting(bool unicode, int descriptor) {
  Unicode = unicode;
  Descriptor = descriptor;
  SetUpColourPairs();
  PrepareRepaint(unicode, descriptor, Colours);
  werase(stdscr);
  ShownValid = false;
  ShownCursorRow = ShownCursorColumn = -1;
}

void PresentChangedCells() {
  if (ResizePending) TakeNewSize();
  const std::uint8_t* cells = TextBuffer();
  // Worked out on every call because it depends on the cells too: at 80 x 24 the hint holds row 0
  // only until text is written there, with no resize involved.
  const TerminalLayout layout = LayoutFor(LINES, COLS, cells);
  const int hintRow = layout.hintRow;
  const int rows = layout.rows;
  const int columns = layout.columns;
  const bool askToEnlarge = HaveQuestion && !AreaFits(Question, rows, columns, hintRow);
  // The hint came, went or changed its words: every row is drawn again.
  if (hintRow != ShownHintRow || askToEnlarge != ShownAskingToEnlarge) ShownValid = false;
  // A terminal of one line has rows = 0 and only the hint, so the inner max keeps the cursor row
  // at 0 and not -1.
  int cursorRow = std::min(CursorRow, std::max(rows - 1, 0));
  int cursorColumn = std::min(CursorColumn, std::max(columns - 1, 0));
  // The common case at a key wait: nothing changed since the last call.
  if (ShownValid && cursorRow == ShownCursorRow && cursorColumn == ShownCursorColumn &&
      std::memcmp(cells, ShownCells.data(), TextBufferBytes) == 0)
    return;
  // Starts true on a full redraw, so the hint is sent even when the loop below draws no cell.
  bool changed = !ShownValid;
  for (int row = 0; row < rows; ++row) {
    // Matters at 80 x 24, where the hint's row 0 lies among the rows drawn; on smaller terminals
    // it comes just after them.
    if (row == hintRow) continue;
    for (int column = 0; column < columns; ++column) {
      int position = CellPosition(row, column);
      if (ShownValid && cells[position] == ShownCells[position] &&
          cells[position + 1] == ShownCells[position + 1])
        continue;
      DrawCell(row, column, TextCell{cells[position], cells[position + 1]});
      changed = true;
    }
  }
  if (!ShownValid && hintRow >= 0) {
    wmove(stdscr, hintRow, 0);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    wclrtoeol(stdscr);
    wattr_on(stdscr, A_REVERSE, nullptr);
    waddnstr(stdscr, HintMessage(layout, COLS), COLS);
    wattr_off(stdscr, A_REVERSE, nullptr);
  }
  ShownHintRow = hintRow;
  ShownRows = rows;
  ShownColumns = columns;
  ShownAskingToEnlarge = askToEnlarge;
  // The whole buffer is copied, cells outside the layout included; otherwise the memcmp above
  // could not match on a small terminal.
  std::memcpy(ShownCells.data(), cells, TextBufferBytes);
  ShownValid = true;
  // Reached without a change when only cells that are not drawn differ.
  if (!changed && cursorRow == ShownCursorRow && cursorColumn == ShownCursorColumn) return;
  // Drawing moved the window's cursor, and wrefresh leaves the terminal's where the window's is,
  // so this comes last.
  wmove(stdscr, cursorRow, cursorColumn);
  wrefresh(stdscr);
  ShownCursorRow = cursorRow;
  ShownCursorColumn = cursorColumn;
}

// Only records the place; the next PresentChangedCells moves the cursor, clamping it further to
// the rows and columns shown.
void SetTerminalCursor(int row, int column) {
  CursorRow = std::clamp(row, 0, ScreenRows - 1);
  CursorColumn = std::clamp(column, 0, ScreenColumns - 1);
}

void NoteTerminalResized() {
  ResizePending = 1;
}

bool ResizeNotPresented() {
  return ResizePending != 0;
}

void SetQuestionCells(int top, int left, int bottom, int right) {
  HaveQuestion = true;
  Question = CellArea{top, left, bottom, right};
}

void ClearQuestionCells() {
  HaveQuestion = false;
}

// Judged by the layout last drawn, not the current one; with a resize pending that layout is out
// of date, so the answer is true without a look at the cells.
bool QuestionCellsOffTerminal() {
  if (!HaveQuestion) return false;
  if (ResizePending || !ShownValid) return true;
  return !AreaFits(Question, ShownRows, ShownColumns, ShownHintRow);
}

void RepaintScreenNow() {
  if (!RepaintReady()) return;
  winsize size{};
  if (ioctl(Descriptor, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  // The rows, the columns and the hint as PresentChangedCells shows them at this size.
  const std::uint8_t* cells = TextBuffer();
  // The size comes from ioctl, as LINES and COLS keep the old one until TakeNewSize has run.
  const TerminalLayout layout = LayoutFor(size.ws_row, size.ws_col, cells);
  const int cursorRow = std::min(CursorRow, std::max(layout.rows - 1, 0));
  const int cursorColumn = std::min(CursorColumn, std::max(layout.columns - 1, 0));
  const char* message = layout.hintRow >= 0 ? HintMessage(layout, size.ws_col) : nullptr;
  RepaintScreen(cells,
                RepaintArea{layout.rows, layout.columns, layout.hintRow, size.ws_row, size.ws_col,
                            cursorRow, cursorColumn},
                message);
}
