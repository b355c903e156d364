// The last screen as the shell keeps it once the program's own screen is left (terminal.cpp):
// its rows as plain text on the normal screen.
#pragma once

#include <cstddef>

// Async-signal-safe: writes the bytes to the terminal's descriptor, giving up on a terminal
// that takes nothing more.
void WriteToTerminal(int descriptor, const char* bytes, std::size_t count);

// Prints the last screen's rows, from row 1 to the last non-blank one, as plain text on the
// normal screen, so it stays visible above the shell's prompt with its rows where they stood. A
// blank screen prints nothing; in UTF-8 with `unicode`, else in the code page's plain-text
// stand-ins. Async-signal-safe: static buffer only.
void WriteFinalScreen(int descriptor, bool unicode);
