// Plain lines on the standard streams, for what the program prints instead of drawing a screen
// (the check mode's report, the one line of a refusal). A line longer than 80 columns is broken
// at words (line_wrap.h), its further lines indented by two blanks.
#pragma once

#include "console/texts.h"

// Writes the line and a line feed to standard output before it returns, so that a failure later
// on leaves the lines before it in place. A line that cannot be written ends the run with its
// report: 61 on a full disk, 57 on a device fault, 25 otherwise (a pipe whose reader has gone),
// its line on standard error naming standard output.
void WriteOutputLine(const Text& line);

// The same for the start of a line, whose end follows later (the name of a file before the work
// on it, so that a report that ends the run follows the name it ended at). Blanks at its end
// that would fill the line are written with the rest of it, so that it can be broken there.
void WriteOutputText(const Text& text);

// Writes the line and a line feed to standard error. A failure is ignored: there is nowhere left
// to tell it.
void WriteErrorLine(const Text& line);
