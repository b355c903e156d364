// The terminal presenter: shows the text buffer (text_buffer.h) on the user's terminal.
//
// With no terminal at all the program runs headless: the buffer lives in memory only and
// every call here but StartTerminal is a no-op.
#pragma once

enum class TerminalStart {
  Started,
  NoTerminal,   // neither standard output nor a controlling terminal is a terminal
  NoType,       // TERM is not set
  UnknownType,  // no description of the terminal type TERM names is installed
  CannotDraw,   // the terminal's description cannot place the cursor (dumb and the like)
};

// Takes over standard output's terminal, else the controlling terminal (/dev/tty): raw mode,
// no echo, Ctrl+C arrives as a key, bracketed paste on. Anything but Started leaves the
// terminal untouched and the program headless.
TerminalStart StartTerminal();

// True between a successful StartTerminal and StopTerminal.
bool TerminalActive();

// Sends the cells that changed since the last call to the terminal and places the terminal's
// cursor at the 0-based cell (row, column).
void ShowScreen();
void SetTerminalCursor(int row, int column);

// Gives the terminal back as it was found, leaving the last screen's content visible (unless
// KeepScreenAtEnd(false) holds) and throwing away keys typed but not read. Safe to call more
// than once, and from a signal handler's path.
void StopTerminal();

// Whether the screen then on show is left visible when the terminal is given back (true from
// the start). A screen that only asks for a key is not worth leaving on the shell's screen.
void KeepScreenAtEnd(bool keep);

// The cells (0-based, inclusive) of a question on the screen, which is answered only while all
// of them are on the terminal. While some are not, the line asking for a larger window says
// that the question is answered once the window is larger. ClearQuestionCells: no question.
void SetQuestionCells(int top, int left, int bottom, int right);
void ClearQuestionCells();

// True when some cell of the question is not on the terminal as it was last drawn: the terminal
// is too small, the line asking for a larger window covers it, or the size changed and the
// screen has not been drawn again since (after a suspension too). False without a question, and
// without a terminal (the keys then come from a script, which reads no screen).
bool QuestionCellsHidden();

// For signal handlers (async-signal-safe): the terminal's size changed, redraw at the next
// ShowScreen.
void NoteTerminalResized();

// For the resize signal's handler (async-signal-safe): as NoteTerminalResized, and while work
// that reads no keys is under way (SetTerminalSignalKeys on), the screen is drawn at the new
// size at once, whatever that work is doing.
void TerminalResized();

// For signal handlers (async-signal-safe): gives the terminal back at once without curses,
// restoring its modes, leaving the alternate screen, printing the last screen's rows (as
// StopTerminal does) and throwing away unread input.
void RestoreTerminalAfterSignal();

// While on (off from the start), the terminal's own interrupt, quit and suspend keys (Ctrl+C,
// Ctrl+\ and Ctrl+Z as a shell sets them) raise their signals instead of arriving as keys: for
// work that reads no keys but must still stop on them.
void SetTerminalSignalKeys(bool on);

// For signal handlers (async-signal-safe), around a suspension (Ctrl+Z): gives the terminal
// back in the shell's modes, off the program's screen, without printing anything; then takes it
// again and has the next ShowScreen draw the whole screen.
void GiveBackTerminalForSuspend();
void TakeTerminalAfterResume();
