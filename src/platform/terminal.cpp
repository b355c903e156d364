#define NCURSES_WIDECHAR 1
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/final_screen.h"
#include "platform/key_input.h"
#include "platform/signals.h"
#include "platform/terminal_presenter.h"
#include "platform/terminfo.h"

namespace {

// Bracketed paste (xterm and those that follow it), when the description names no other form.
constexpr char PasteMarksOn[] = "\x1b[?2004h";
constexpr char PasteMarksOff[] = "\x1b[?2004l";

SCREEN* CursesScreen = nullptr;
FILE* OpenedTerminal = nullptr;  // /dev/tty when standard output is not the terminal
int TerminalDescriptor = -1;
volatile std::sig_atomic_t Active = 0;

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
bool AlternateScreen = false;
std::string PasteOn;
std::string PasteOff;
// Set while curses sends the screen: a signal handler then leaves the terminal alone (its bytes
// would land inside curses' own), and the presentation is made again for what it missed.
volatile std::sig_atomic_t Presenting = 0;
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

void WriteAll(const char* bytes, std::size_t count) {
  WriteToTerminal(TerminalDescriptor, bytes, count);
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
  if (AlternateScreen) WriteFinalScreen(TerminalDescriptor, Unicode);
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
  StartPresenting(Unicode, TerminalDescriptor);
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

void ShowScreen() {
  if (!Active) return;
  // A resize that came while curses was sending is presented at once, for its new size.
  do {
    Presenting = 1;
    PresentChangedCells();
    Presenting = 0;
  } while (ResizeNotPresented());
}

bool QuestionCellsHidden() {
  return Active && (Suspended || QuestionCellsOffTerminal());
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
  // Work that reads no keys (the conversion) may not show the screen again for a long while: it
  // is drawn here at once. Either way the next ShowScreen draws the whole screen again, at the
  // size the terminal has now.
  NoteTerminalResized();
  if (SignalKeys && !Presenting) RepaintScreenNow();
}

void TerminalResized() {
  NoteTerminalResized();
  // As after a suspension: work that reads no keys does not wait for its next line to show the
  // screen at the new size. A key wait wakes up and draws it itself.
  if (Active && !Suspended && SignalKeys && !Presenting) RepaintScreenNow();
}
