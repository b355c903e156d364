// The console screen: printing through the console's own cursor and current colours.
//
// Rows and columns are 1-based here. Rows 1 to 24 scroll (TextViewport); row 25 never does.
#pragma once

#include "console/call_site.h"
#include "console/texts.h"

constexpr int TextViewportTop = 1;
constexpr int TextViewportBottom = 24;

// The current attribute becomes (background mod 8) * 16 + (foreground mod 16), plus 80h (blink)
// for a foreground of 16 or more. foreground 0-31, background 0-15, else RunError 5.
void SetColours(int foreground, int background, CallSite where = CallSite::Current());

// All 2000 cells become blanks in the current attribute; the cursor goes to row 1, column 1.
void ClearScreen();

// row 1-25, column 1-80, else RunError 5. Nothing is written.
void MoveCursor(int row, int column, CallSite where = CallSite::Current());

// Writes the text at the cursor, wrapping at column 80 and scrolling TextViewport, then a line
// end when asked. A line end shows the screen on the terminal. After a character in column 80
// the cursor waits past it: the next character, or a line end, goes to the next row.
void PrintText(const Text& text, bool lineEnd);

// Puts the screen as it now stands on the terminal at once. Printing does so at each line end
// and every key wait before it waits; cells written straight into the screen (a window closed)
// otherwise wait for the next of those.
void FlushScreen();

// A question on the screen, answered only while all of its cells can be read: the rows
// topRow..bottomRow and columns leftColumn..rightColumn (1-based). While some of them are not on
// the terminal, the line asking for a larger window says the question is answered once the
// window is larger. ClearQuestionArea: no question on the screen.
void SetQuestionArea(int topRow, int leftColumn, int bottomRow, int rightColumn);
void ClearQuestionArea();

// True when some cell of the question is not on the terminal as it was last drawn (too small a
// terminal, the request for a larger one over it, a resize not yet drawn). False without a
// question, and without a terminal: the keys then come from a script, which reads no screen.
bool QuestionAreaHidden();

// The console state as it starts: attribute 07h, cursor at row 1, column 1.
void ResetConsoleState();

// DOS character output, as the fatal error report uses it: the character goes into the cell at
// the cursor keeping the cell's attribute; CR goes to column 1; LF to the next row, scrolling
// the whole screen at row 25 (the new row takes the attribute under the cursor).
void WriteDosCharacter(char character);
