/*
 * Keeps a cursor and a current attribute and turns characters into cells of the text buffer, which
 * PrintText with a line end, or FlushScreen, then shows. Row and Column are 1-based and shared by
 * both writers, so one is subtracted on each call into the platform layer. PrintText scrolls rows
 * 1 to 24 and colours with Attribute; WriteDosCharacter scrolls all rows and keeps each cell's own
 * attribute.
 */
#include "console/console_screen.h"

#include <cstring>

#include "console/run_error.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"

namespace {

constexpr std::uint8_t StartAttribute = 0x07;
// Column 81 marks a full row whose wrap is still due, so text ending in column 80 does not scroll
// by itself.
constexpr int WaitingColumn = ScreenColumns + 1;

std::uint8_t Attribute = StartAttribute;
int Row = 1;
int Column = 1;

void PlaceCursor(int row, int column) {
  Row = row;
  Column = column;
  SetTerminalCursor(row - 1, column - 1);
}

// Moves the 1-based rows top+1..bottom up by one and blanks row bottom in the attribute.
void ScrollUp(int top, int bottom, std::uint8_t attribute) {
  std::uint8_t* buffer = TextBuffer();
  // The ranges overlap, hence memmove; for rows 1 to 24 the length covers 23 rows.
  std::memmove(buffer + CellPosition(top - 1, 0), buffer + CellPosition(top, 0),
               static_cast<std::size_t>(CellPosition(bottom - top, 0)));
  BlankRectangle(bottom - 1, 0, bottom - 1, ScreenColumns - 1, attribute);
}

void LineEnd() {
  // A line end on row 25 also lands here: rows 1 to 24 scroll and the cursor returns to row 24.
  if (Row >= TextViewportBottom) {
    ScrollUp(TextViewportTop, TextViewportBottom, Attribute);
    PlaceCursor(TextViewportBottom, 1);
  } else {
    PlaceCursor(Row + 1, 1);
  }
}

}  // namespace

void SetColours(int foreground, int background, CallSite where) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  // Foreground 30 on background 1 gives 16 + 14 + 80h = 9Eh.
  Attribute = static_cast<std::uint8_t>((background % 8) * 16 + foreground % 16 +
                                        (foreground >= 16 ? 0x80 : 0));
}

void ClearScreen() {
  BlankRectangle(0, 0, ScreenRows - 1, ScreenColumns - 1, Attribute);
  PlaceCursor(1, 1);
}

void MoveCursor(int row, int column, CallSite where) {
  if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns)
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  PlaceCursor(row, column);
}

void PrintText(const Text& text, bool lineEnd) {
  // Text too long for the rest of the row starts on a new one: at column 71, 10 characters fit and
  // 11 move. From column 1 it is split at column 80 instead.
  if (static_cast<int>(text.size()) > WaitingColumn - Column && Column != 1) LineEnd();
  for (char character : text) {
    if (Column == WaitingColumn) LineEnd();
    WriteCell(CellPosition(Row - 1, Column - 1),
              TextCell{static_cast<std::uint8_t>(character), Attribute});
    PlaceCursor(Row, Column + 1);
  }
  if (lineEnd) {
    LineEnd();
    ShowScreen();
  }
}

void FlushScreen() {
  ShowScreen();
}

void SetQuestionArea(int topRow, int leftColumn, int bottomRow, int rightColumn) {
  SetQuestionCells(topRow - 1, leftColumn - 1, bottomRow - 1, rightColumn - 1);
}

void ClearQuestionArea() {
  ClearQuestionCells();
}

bool QuestionAreaHidden() {
  return QuestionCellsHidden();
}

void ResetConsoleState() {
  Attribute = StartAttribute;
  PlaceCursor(1, 1);
}

void WriteDosCharacter(char character) {
  auto nextRow = [] {
    if (Row < ScreenRows) {
      PlaceCursor(Row + 1, Column);
      return;
    }
    // A waiting cursor has no cell under it, so column 80 supplies the attribute.
    int column = Column > ScreenColumns ? ScreenColumns : Column;
    ScrollUp(1, ScreenRows, ReadCell(CellPosition(Row - 1, column - 1)).attribute);
  };
  switch (character) {
    case '\r':
      PlaceCursor(Row, 1);
      return;
    case '\n':
      nextRow();
      return;
    case '\a':
      return;
    case '\b':
      if (Column > 1) PlaceCursor(Row, Column - 1);
      return;
    default:
      break;
  }
  if (Column == WaitingColumn) {
    PlaceCursor(Row, 1);
    nextRow();
  }
  int position = CellPosition(Row - 1, Column - 1);
  WriteCell(position, TextCell{static_cast<std::uint8_t>(character), ReadCell(position).attribute});
  PlaceCursor(Row, Column + 1);
}
