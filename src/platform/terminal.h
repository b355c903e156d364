// The terminal presenter: shows the text buffer (text_buffer.h) on the user's terminal.
//
// With no terminal at all the program runs headless: the buffer lives in memory only and
// every call here but StartTerminal is a no-op.
#pragma once

// Takes over standard output's terminal, else the controlling terminal (/dev/tty): raw mode,
// no echo, Ctrl+C arrives as a key. Returns false (headless) when there is none.
bool StartTerminal();

// True between a successful StartTerminal and StopTerminal.
bool TerminalActive();

// Sends the cells that changed since the last call to the terminal and places the terminal's
// cursor at the 0-based cell (row, column).
void ShowScreen();
void SetTerminalCursor(int row, int column);

// Gives the terminal back as it was found, leaving the last screen's content visible.
// Safe to call more than once, and from a signal handler's path.
void StopTerminal();

// For signal handlers (async-signal-safe): the terminal's size changed, redraw at the next
// ShowScreen.
void NoteTerminalResized();

// For signal handlers (async-signal-safe): gives the terminal back at once without curses,
// restoring its modes, leaving the alternate screen and printing the last screen's rows.
void RestoreTerminalAfterSignal();
