// What of the 80 x 25 screen a terminal of another size shows: the rows and columns drawn, the
// row the hint takes (a terminal too small, or one row short), and whether a question's cells
// are all drawn so. The terminal presenter draws and repaints by it.
#pragma once

#include <cstdint>

// What of the screen a terminal of `lines` x `cols` shows: its first `rows` rows and `columns`
// columns, and the hint on row `hintRow` (-1: none), which takes the place of that row.
struct TerminalLayout {
  int rows;
  int columns;
  int hintRow;
};

// The layout on a terminal of `lines` x `cols` of the screen whose cells are given.
TerminalLayout LayoutFor(int lines, int cols, const std::uint8_t* cells);

// A rectangle of the screen's cells (0-based, inclusive): a question's.
struct CellArea {
  int top, left, bottom, right;
};

// Whether every cell of the area is drawn when `rows` rows and `columns` columns of the screen
// are shown and the hint covers `hintRow`.
bool AreaFits(const CellArea& area, int rows, int columns, int hintRow);
