// Where the fatal error report goes: DOS character output. While the terminal presenter is
// running it lands on the program's screen at the console cursor; otherwise on standard output.
#pragma once

#include <string>

// Writes the report's characters (CR and LF included) as plain character output.
void WriteReportText(const std::string& text);

// True when the program's screen is shown and standard input and standard output are both the
// console, so the report asks for a key ("Hit any key to return to system").
bool ReportWaitsForKey();

// Pauses briefly, discards keys typed ahead, then waits for one keystroke (not echoed).
void WaitForReportKey();
