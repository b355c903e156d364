// Where the fatal error report goes: DOS character output. While the terminal presenter is
// running it lands on the program's screen at the console cursor; otherwise on standard output.
#pragma once

#include <string_view>

// Where the report's characters go while the program's screen is on the terminal: the console
// registers its character output (at the console cursor) when it starts. Until then, or with
// standard output not the terminal, they go to standard output.
void SetReportScreenOutput(void (*writeCharacter)(char));

// Writes the report's characters (CR and LF included) as plain character output. Needs no
// memory: the report also tells that memory ran out.
void WriteReportText(std::string_view text);

// True when the program's screen is shown and standard input and standard output are both the
// console, so the report asks for a key ("Hit any key to return to system").
bool ReportWaitsForKey();

// Pauses briefly, discards keys typed ahead, then waits for one keystroke (not echoed).
void WaitForReportKey();
