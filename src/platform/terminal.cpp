#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/key_input.h"
#include "platform/signals.h"
#include "platform/terminfo.h"
#include "platform/text_buffer.h"

namespace {

// Shown on the last row of a terminal smaller than the screen, which hides the rows below it.
constexpr char TooSmallMessage[] = " Please enlarge the window to 80 x 25 - the keys still work ";
// Bracketed paste (xterm and those that follow it), when the description names no other form.
constexpr char PasteMarksOn[] = "\x1b[?2004h";
constexpr char PasteMarksOff[] = "\x1b[?2004l";

SCREEN* CursesScreen = nullptr;
FILE* OpenedTerminal = nullptr;  // /dev/tty when standard output is not the terminal
int TerminalDescriptor = -1;
volatile std::sig_atomic_t Active = 0;
volatile std::sig_atomic_t ResizePending = 0;

termios ShellModes{};
bool HaveShellModes = false;
// The modes the program runs in (raw, no echo), to take the terminal again after a suspension.
termios ProgramModes{};
bool HaveProgramModes = false;
// While on, the terminal's interrupt, quit and suspend keys raise their signals.
volatile std::sig_atomic_t SignalKeys = 0;
volatile std::sig_atomic_t Suspended = 0;
bool KeysFromStandardInput = false;  // standard input is a terminal too (the keys come from it)
bool Unicode = false;
bool HasColours = false;
bool SixteenColours = false;
bool AlternateScreen = false;
std::string PasteOn;
std::string PasteOff;
// Cleared by the caller while the screen only asks for a key: it is then not left behind.
volatile std::sig_atomic_t KeepScreen = 1;

// Written by the signal path: bracketed paste off, normal attributes, visible cursor, the
// normal screen; and what clears a terminal without a separate screen for the program.
char RestoreSequence[256];
std::size_t RestoreLength = 0;
char ClearSequence[64];
std::size_t ClearLength = 0;
// Written when the terminal is taken again after a suspension: the program's screen and paste
// marks.
char ResumeSequence[128];
std::size_t ResumeLength = 0;

std::array<std::uint8_t, TextBufferBytes> ShownCells{};
bool ShownValid = false;
int CursorRow = 0;
int CursorColumn = 0;
int ShownCursorRow = -1;
int ShownCursorColumn = -1;

// PC colour number (0-7) to the curses colour: the PC counts blue as 1, ANSI red as 1.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void SetUpColourPairs() {
  if (!has_colors() || start_color() == ERR) return;
  HasColours = true;
  SixteenColours = COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16;
  int foregrounds = SixteenColours ? 16 : 8;
  for (int background = 0; background < 8; ++background)
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      int pair = 1 + background * foregrounds + foreground;
      if (pair >= COLOR_PAIRS) continue;
      short colour = CursesColour[foreground & 7] + (foreground >= 8 ? 8 : 0);
      init_pair(static_cast<short>(pair), colour, CursesColour[background]);
    }
}

struct Rendering {
  attr_t attributes;
  short pair;
  bool blank;  // the character cannot be seen (same colour as its background)
};

Rendering RenderingOf(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  Rendering rendering{(attribute & 0x80) ? A_BLINK : A_NORMAL, 0, false};
  if (HasColours) {
    int foregrounds = SixteenColours ? 16 : 8;
    int pair = 1 + background * foregrounds + (foreground % foregrounds);
    if (pair >= COLOR_PAIRS) {
      // Too few pairs for this one: its character is invisible anyway (same colour as the
      // background), so show a blank on that background.
      rendering.blank = true;
      pair = 1 + background * foregrounds + (background == 7 ? 0 : 7);
    }
    rendering.pair = static_cast<short>(pair);
    if (!SixteenColours && foreground >= 8) rendering.attributes |= A_BOLD;
    return rendering;
  }
  rendering.blank = foreground == background;
  // Monochrome: what a monochrome display makes of the attribute.
  if (foreground >= 8) rendering.attributes |= A_BOLD;
  if (background != 0) rendering.attributes |= A_REVERSE;
  if (background == 0 && (foreground & 7) == 1) rendering.attributes |= A_UNDERLINE;
  return rendering;
}

chtype LineDrawing(LinePiece piece) {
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
  Rendering rendering = RenderingOf(cell.attribute);
  std::uint8_t character = rendering.blank ? ' ' : cell.character;
  if (Unicode) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(character)), L'\0'};
    cchar_t wide;
    setcchar(&wide, glyph, rendering.attributes, rendering.pair, nullptr);
    mvwadd_wch(stdscr, row, column, &wide);
    return;
  }
  Cp437Fallback fallback = Cp437ToFallback(character);
  chtype shape = fallback.piece == LinePiece::None ? 0 : LineDrawing(fallback.piece);
  if (shape == 0 || (shape & A_CHARTEXT) == 0) shape = static_cast<unsigned char>(fallback.ascii);
  mvwaddch(stdscr, row, column, shape | rendering.attributes | COLOR_PAIR(rendering.pair));
}

void TakeNewSize() {
  ResizePending = 0;
  winsize size{};
  if (ioctl(TerminalDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  werase(stdscr);
  clearok(curscr, TRUE);
  ShownValid = false;
}

// Appends the UTF-8 form of the code point.
std::size_t EncodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}

bool BlankCharacter(std::uint8_t character) {
  return character == ' ' || character == 0x00 || character == 0xFF;
}

bool BlankRow(const std::uint8_t* cells, int row) {
  for (int column = 0; column < ScreenColumns; ++column)
    if (!BlankCharacter(cells[CellPosition(row, column)])) return false;
  return true;
}

void WriteAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(TerminalDescriptor, bytes, count);
    if (written <= 0) return;  // a terminal that is gone takes nothing more
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Prints the last screen's rows, from row 1 to the last non-blank one, as plain text on the
// normal screen, so it stays visible above the shell's prompt with its rows where they stood. A
// blank screen prints nothing. Async-signal-safe: static buffer only.
void WriteFinalScreen() {
  const std::uint8_t* cells = TextBuffer();
  int first = 0;
  int last = ScreenRows - 1;
  while (last >= first && BlankRow(cells, last)) --last;
  static char line[ScreenColumns * 3 + 2];
  for (int row = first; row <= last; ++row) {
    int end = ScreenColumns;
    while (end > 0 && BlankCharacter(cells[CellPosition(row, end - 1)])) --end;
    std::size_t length = 0;
    for (int column = 0; column < end; ++column) {
      std::uint8_t character = cells[CellPosition(row, column)];
      if (Unicode) {
        length += EncodeUtf8(Cp437ToUnicode(character), line + length);
      } else {
        line[length++] = Cp437ToFallback(character).ascii;
      }
    }
    line[length++] = '\r';
    line[length++] = '\n';
    WriteAll(line, length);
  }
}

void PrepareRestoreSequence() {
  std::string sequence =
      PasteOff + TerminfoString("sgr0") + TerminfoString("cnorm") + TerminfoString("rmcup");
  RestoreLength = std::min(sequence.size(), sizeof RestoreSequence);
  std::memcpy(RestoreSequence, sequence.data(), RestoreLength);
  std::string clear = TerminfoString("clear");
  ClearLength = clear.size() <= sizeof ClearSequence ? clear.size() : 0;
  std::memcpy(ClearSequence, clear.data(), ClearLength);
  std::string resume = TerminfoString("smcup") + PasteOn;
  ResumeLength = resume.size() <= sizeof ResumeSequence ? resume.size() : 0;
  std::memcpy(ResumeSequence, resume.data(), ResumeLength);
}

// The program's modes, with the signal keys on or off. Async-signal-safe.
void ApplyProgramModes() {
  if (!HaveProgramModes) return;
  termios modes = ProgramModes;
  if (SignalKeys) modes.c_lflag |= ISIG;
  tcsetattr(TerminalDescriptor, TCSANOW, &modes);
}

// What the shell sees of the last screen: printed after the program's own screen is left, or
// (without one) cleared when it only asked for a key. Async-signal-safe.
void LeaveLastScreen() {
  if (!KeepScreen) {
    if (!AlternateScreen) WriteAll(ClearSequence, ClearLength);
    return;
  }
  if (AlternateScreen) WriteFinalScreen();
}

// Keys typed but not read, a paste's rest included, must not reach the shell as commands.
// Async-signal-safe: whether standard input is a terminal was found at the take-over.
void DiscardUnreadInput() {
  tcflush(TerminalDescriptor, TCIFLUSH);
  if (KeysFromStandardInput) tcflush(STDIN_FILENO, TCIFLUSH);
}

void CloseOpenedTerminal() {
  if (OpenedTerminal != nullptr) std::fclose(OpenedTerminal);
  OpenedTerminal = nullptr;
}

TerminalStart TakeOverTerminal() {
  std::setlocale(LC_CTYPE, "");
  Unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  FILE* output = stdout;
  if (isatty(STDOUT_FILENO)) {
    TerminalDescriptor = STDOUT_FILENO;
  } else {
    int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return TerminalStart::NoTerminal;
    OpenedTerminal = fdopen(descriptor, "r+");
    if (OpenedTerminal == nullptr) {
      close(descriptor);
      return TerminalStart::NoTerminal;
    }
    output = OpenedTerminal;
    TerminalDescriptor = descriptor;
  }
  HaveShellModes = tcgetattr(TerminalDescriptor, &ShellModes) == 0;
  KeysFromStandardInput = isatty(STDIN_FILENO) != 0;
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    CloseOpenedTerminal();
    return TerminalStart::NoType;
  }
  CursesScreen = newterm(nullptr, output, output);
  if (CursesScreen == nullptr) {
    CloseOpenedTerminal();
    return TerminalStart::UnknownType;
  }
  set_term(CursesScreen);
  if (TerminfoString("cup").empty()) {  // a terminal that cannot place the cursor
    endwin();
    delscreen(CursesScreen);
    CursesScreen = nullptr;
    CloseOpenedTerminal();
    return TerminalStart::CannotDraw;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // keys waiting must not hold back the screen
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  SetUpColourPairs();
  curs_set(1);
  HaveProgramModes = tcgetattr(TerminalDescriptor, &ProgramModes) == 0;
  SignalKeys = 0;
  Suspended = 0;
  AlternateScreen = !TerminfoString("smcup").empty();
  PasteOn = TerminfoString("BE");
  PasteOff = TerminfoString("BD");
  if (PasteOn.empty() || PasteOff.empty()) {
    PasteOn = PasteMarksOn;
    PasteOff = PasteMarksOff;
  }
  WriteAll(PasteOn.data(), PasteOn.size());
  KeepScreen = 1;
  PrepareRestoreSequence();
  SetKeyInputUtf8(Unicode);
  RegisterTerminfoKeys();
  werase(stdscr);
  ShownValid = false;
  ShownCursorRow = ShownCursorColumn = -1;
  Active = 1;
  return TerminalStart::Started;
}

}  // namespace

TerminalStart StartTerminal() {
  if (Active) return TerminalStart::Started;
  // An ending signal during the take-over is handled once the terminal is fully ours.
  HoldEndingSignals();
  const TerminalStart started = TakeOverTerminal();
  ReleaseEndingSignals();
  return started;
}

bool TerminalActive() {
  return Active != 0;
}

namespace {

// Whether a row of the buffer holds no text: only blanks and frame pieces (the intro's top
// edge, an empty row).
bool RowHoldsNoText(const std::uint8_t* cells, int row) {
  for (int column = 0; column < ScreenColumns; ++column) {
    std::uint8_t character = cells[CellPosition(row, column)];
    bool framePiece = character >= 0xB0 && character <= 0xDF;
    if (!BlankCharacter(character) && !framePiece) return false;
  }
  return true;
}

// Where the hint is on the terminal (-1: nowhere), as last drawn.
int ShownHintRow = -1;

}  // namespace

void ShowScreen() {
  if (!Active) return;
  if (ResizePending) TakeNewSize();
  bool tooSmall = LINES < ScreenRows || COLS < ScreenColumns;
  // One row short (80 x 24, the usual size of a terminal window): rows 1 to 24, all the rows
  // that scroll, are shown as they stand; row 25, which holds nothing but the intro's bottom
  // edge, is left out. The hint then takes the top row, but only while that row holds no text.
  bool oneRowShort = LINES == ScreenRows - 1 && COLS >= ScreenColumns;
  const std::uint8_t* cells = TextBuffer();
  int hintRow = -1;
  int rows = ScreenRows;
  if (oneRowShort) {
    rows = ScreenRows - 1;
    if (RowHoldsNoText(cells, 0)) hintRow = 0;
  } else if (tooSmall) {
    hintRow = std::min(LINES - 1, ScreenRows);
    rows = hintRow;
  }
  // The hint came or went: every row is drawn again.
  if (hintRow != ShownHintRow) ShownValid = false;
  int columns = std::min(COLS, ScreenColumns);
  int cursorRow = std::min(CursorRow, std::max(rows - 1, 0));
  int cursorColumn = std::min(CursorColumn, std::max(columns - 1, 0));
  // The common case at a key wait: nothing changed since the last call.
  if (ShownValid && cursorRow == ShownCursorRow && cursorColumn == ShownCursorColumn &&
      std::memcmp(cells, ShownCells.data(), TextBufferBytes) == 0)
    return;
  bool changed = !ShownValid;
  for (int row = 0; row < rows; ++row) {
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
    waddnstr(stdscr, TooSmallMessage, COLS);
    wattr_off(stdscr, A_REVERSE, nullptr);
  }
  ShownHintRow = hintRow;
  std::memcpy(ShownCells.data(), cells, TextBufferBytes);
  ShownValid = true;
  if (!changed && cursorRow == ShownCursorRow && cursorColumn == ShownCursorColumn) return;
  wmove(stdscr, cursorRow, cursorColumn);
  wrefresh(stdscr);
  ShownCursorRow = cursorRow;
  ShownCursorColumn = cursorColumn;
}

void SetTerminalCursor(int row, int column) {
  CursorRow = std::clamp(row, 0, ScreenRows - 1);
  CursorColumn = std::clamp(column, 0, ScreenColumns - 1);
}

void StopTerminal() {
  if (!Active) return;
  // An ending signal now would find the terminal half given back: it waits until the end.
  HoldEndingSignals();
  ShowScreen();  // leaves nothing of curses' own output waiting
  Active = 0;
  WriteAll(PasteOff.data(), PasteOff.size());
  endwin();
  LeaveLastScreen();
  if (HaveShellModes) tcsetattr(TerminalDescriptor, TCSADRAIN, &ShellModes);
  DiscardUnreadInput();
  ReleaseEndingSignals();
}

void KeepScreenAtEnd(bool keep) {
  KeepScreen = keep ? 1 : 0;
}

void NoteTerminalResized() {
  ResizePending = 1;
}

void RestoreTerminalAfterSignal() {
  if (!Active) return;
  Active = 0;
  WriteAll(RestoreSequence, RestoreLength);
  LeaveLastScreen();
  if (HaveShellModes) tcsetattr(TerminalDescriptor, TCSANOW, &ShellModes);
  DiscardUnreadInput();
}

void SetTerminalSignalKeys(bool on) {
  SignalKeys = on ? 1 : 0;
  if (Active && !Suspended) ApplyProgramModes();
}

void GiveBackTerminalForSuspend() {
  if (!Active || Suspended) return;
  Suspended = 1;
  WriteAll(RestoreSequence, RestoreLength);
  if (HaveShellModes) tcsetattr(TerminalDescriptor, TCSANOW, &ShellModes);
}

void TakeTerminalAfterResume() {
  if (!Active || !Suspended) return;
  Suspended = 0;
  ApplyProgramModes();
  WriteAll(ResumeSequence, ResumeLength);
  // The whole screen is drawn again, at the size the terminal has now.
  ResizePending = 1;
}
