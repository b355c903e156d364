// The repaint of the whole screen from a signal handler's path, without curses: what it sends
// is prepared while presenting begins, and sent through write(2) alone. For
// terminal_presenter.cpp only.
#pragma once

#include <curses.h>

#include <cstdint>

#include "platform/cell_rendering.h"

// PC colour number (0-7) to the curses colour: the PC counts blue as 1, ANSI red as 1.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Prepares the sequences the repaint sends, for the terminal on `descriptor` in these colours
// (the curses colour pairs set up as terminal_presenter.cpp sets them).
void PrepareRepaint(bool unicode, int descriptor, TerminalColours colours);

// Whether PrepareRepaint prepared every sequence: without them nothing is repainted.
bool RepaintReady();

// What of the screen a terminal of `lines` x `cols` shows: its first `rows` rows and `columns`
// columns, the hint on row `hintRow` (-1: none), and where the cursor is left.
struct RepaintArea {
  int rows;
  int columns;
  int hintRow;
  int lines;
  int cols;
  int cursorRow;
  int cursorColumn;
};

// Async-signal-safe: clears the terminal and sends the cells of the area, the hint's `message`
// on its row (when there is one), and the cursor's row again up to the cursor.
void RepaintScreen(const std::uint8_t* cells, const RepaintArea& area, const char* message);
