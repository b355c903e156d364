/*
 * Draws nested windows straight into the text buffer and undoes them from a stack of saved cells.
 * OpenWindow clamps the request, gives up if the frame limits or the stack refuse it, and pushes a
 * record of the covered cells before it draws the first one; CloseWindow copies the newest record
 * back and zeroes it. No count or top pointer is kept: both find their place by following the link
 * words from position 0, so WindowSaveStack alone says which windows are open.
 */
#include "screen/window.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"
#include "screen/save_stack.h"
#include "screen/window_seams.h"

// Each row lists the four corners, then the vertical and the horizontal character; row 0 is there
// so that a style number can serve as the index.
const std::array<FrameStyle, 9> FrameTable = {{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // 0: never drawn
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},  // 1: single
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},  // 2: double
    {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},  // 3: single sides, double edges
    {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},  // 4: double sides, single edges
    {0xD1, 0xD1, 0xD4, 0xBE, 0xB3, 0xCD},  // 5: as 3, tees on top
    {0xCB, 0xCB, 0xC8, 0xBC, 0xBA, 0xCD},  // 6: as 2, tees on top
    {0xC2, 0xC2, 0xC0, 0xD9, 0xB3, 0xC4},  // 7: as 1, tees on top
    {0xD2, 0xD2, 0xD3, 0xBD, 0xBA, 0xC4},  // 8: as 4, tees on top
}};

// OpenWindow's final blanking goes through this pointer too, so a replacement sees one more
// rectangle than the animation has.
BlankRectangleRoutine WindowBlankRectangle = BlankRectangle;
void PauseWhileShown(int milliseconds) {
  if (TerminalActive()) PauseMilliseconds(milliseconds);
}

PauseRoutine WindowPause = PauseWhileShown;

namespace {

// The frame may reach row 23 and column 78 at most (0-based sums below), so the shadow and
// the saved rectangle always stay on the screen.
constexpr int LowestBottomEdge = 23;
constexpr int RightmostEdge = 78;
constexpr std::uint8_t ShadowAttribute = 0x07;
constexpr int ExplodeColumnStep = 3;

}  // namespace

// All zero is the empty stack: the word at 0 is then the end marker.
SaveStackArea WindowSaveStack{};

namespace {

int ReadWord(int position) {
  return WindowSaveStack[position] | (WindowSaveStack[position + 1] << 8);
}

void WriteWord(int position, int value) {
  WindowSaveStack[position] = static_cast<std::uint8_t>(value);
  WindowSaveStack[position + 1] = static_cast<std::uint8_t>(value >> 8);
}

SaveRecord ReadRecordHeader(int position) {
  return SaveRecord{static_cast<std::uint16_t>(ReadWord(position)),
                    static_cast<std::uint16_t>(ReadWord(position + 2)),
                    WindowSaveStack[position + 4], WindowSaveStack[position + 5]};
}

void WriteRecordHeader(int position, const SaveRecord& record) {
  WriteWord(position, record.link);
  WriteWord(position + 2, record.origin);
  WindowSaveStack[position + 4] = record.width;
  WindowSaveStack[position + 5] = record.height;
}

// Position of the end marker: follow the links from the start.
int FreePosition() {
  // One 3 x 3 window without shadow fills 6 + 18 = 24 bytes: the word at 0 is 24, the word at 24
  // is 0, and 24 is returned.
  int position = 0;
  while (ReadWord(position) != 0) position = ReadWord(position);
  return position;
}

// Position of the newest record, or -1 when the stack is empty.
int LastRecord() {
  // Needed before the walk, which would otherwise return 0 and make an empty stack look like a
  // record at 0.
  if (ReadWord(0) == 0) return -1;
  // Looks one link ahead and stops at the record whose link leads to the end marker.
  int position = 0;
  while (ReadWord(ReadWord(position)) != 0) position = ReadWord(position);
  return position;
}

// Working values of a request, 0-based.
struct WindowShape {
  int top, left, height, width;
  int bottom() const { return top + height - 1; }
  int right() const { return left + width - 1; }
};

// Grows a blank rectangle from the middle, one row and three columns a step on each side, and
// stops short of the window's outline, which OpenWindow blanks afterwards. A 10 x 20 window starts
// 4 rows and 8 columns inside its edges, then shows row insets 3, 2, 1 with column insets 5, 2, 2:
// four rectangles with three pauses between them.
void Explode(const WindowShape& window, std::uint8_t attribute) {
  const int rowInset = window.height / 2 - 1;
  const int columnInset = window.width / 2 - 2;
  int top = window.top + rowInset, bottom = window.bottom() - rowInset;
  int left = window.left + columnInset, right = window.right() - columnInset;
  for (;;) {
    WindowBlankRectangle(top, left, bottom, right, attribute);
    ShowScreen();
    // Cleared on each pass, because a direction that has finished is stepped and undone again
    // until the other one finishes as well.
    bool rowsDone = false, columnsDone = false;
    --top;
    ++bottom;
    if (top == window.top || bottom == window.bottom()) {
      ++top;
      --bottom;
      rowsDone = true;
    }
    left -= ExplodeColumnStep;
    right += ExplodeColumnStep;
    if (left <= window.left || right >= window.right()) {
      left += ExplodeColumnStep;
      right -= ExplodeColumnStep;
      columnsDone = true;
    }
    if (rowsDone && columnsDone) return;
    WindowPause(ExplodeStepMilliseconds);
  }
}

void DrawFrame(const WindowShape& window, const FrameStyle& frame, std::uint8_t attribute) {
  auto put = [attribute](int row, int column, std::uint8_t character) {
    WriteCell(CellPosition(row, column), TextCell{character, attribute});
  };
  put(window.top, window.left, frame.topLeft);
  for (int column = window.left + 1; column < window.right(); ++column)
    put(window.top, column, frame.horizontal);
  put(window.top, window.right(), frame.topRight);
  for (int row = window.top + 1; row < window.bottom(); ++row) {
    put(row, window.left, frame.vertical);
    put(row, window.right(), frame.vertical);
  }
  put(window.bottom(), window.left, frame.bottomLeft);
  for (int column = window.left + 1; column < window.right(); ++column)
    put(window.bottom(), column, frame.horizontal);
  put(window.bottom(), window.right(), frame.bottomRight);
}

// The window's outline moved one row down and one column left (1) or right (2): first the
// column from top to bottom, then the row from left to right.
void DrawShadow(const WindowShape& window, int shadow) {
  // For a window in columns 10 to 19, side 1 shades column 9 and, below, columns 9 to 18; side 2
  // shades column 20 and columns 11 to 20. Both loops write the corner they share.
  const int offset = shadow == 1 ? -1 : 1;
  const int column = shadow == 1 ? window.left - 1 : window.right() + 1;
  const TextCell blank{' ', ShadowAttribute};
  for (int row = window.top + 1; row <= window.bottom() + 1; ++row)
    WriteCell(CellPosition(row, column), blank);
  for (int c = window.left + offset; c <= window.right() + offset; ++c)
    WriteCell(CellPosition(window.bottom() + 1, c), blank);
}

}  // namespace

void OpenWindow(std::int16_t top, std::int16_t left, std::int16_t height, std::int16_t width,
                std::int16_t attribute, std::int16_t style, std::int16_t shadow,
                std::int16_t explode) {
  auto lowByte = [](std::int16_t value) { return static_cast<int>(value & 0xFF); };
  // Converts to 0-based and clamps. The left edge is at least 1, not 0, so that a shadow on the
  // left has column 0 to fall in; arguments 1 and 2 therefore give the same place. The minimum of
  // 3 leaves one cell inside the frame.
  WindowShape window{std::max(lowByte(top) - 1, 0), std::max(lowByte(left) - 1, 1),
                     std::max(lowByte(height), 3), std::max(lowByte(width), 3)};
  const auto windowAttribute = static_cast<std::uint8_t>(lowByte(attribute));
  int frameStyle = lowByte(style);
  if (frameStyle > 8) frameStyle = 1;
  int shadowSide = lowByte(shadow);
  if (shadowSide > 2) shadowSide = 0;
  const bool exploding = lowByte(explode) == 1;
  // A 0-based start plus a size is the 1-based last row or column: top 13 and height 10 end on row
  // 23 and pass.
  if (window.top + window.height > LowestBottomEdge || window.left + window.width > RightmostEdge)
    return;

  // A shadow adds one row and one column whichever side it falls on; only a left one also moves
  // the start of the saved rectangle.
  const int savedHeight = window.height + (shadowSide != 0 ? 1 : 0);
  const int savedWidth = window.width + (shadowSide != 0 ? 1 : 0);
  const int savedLeft = shadowSide == 1 ? window.left - 1 : window.left;
  const int recordStart = FreePosition();
  // A 10 x 20 window with a shadow saves 11 x 21 cells, so its record takes 6 + 462 = 468 bytes.
  const int recordEnd = recordStart + SaveRecordHeaderBytes + 2 * savedWidth * savedHeight;
  // Nothing has been written yet, so a refused window leaves no record, and the next CloseWindow
  // closes the window opened before it.
  if (recordEnd > SaveRecordsLimit) return;

  // The link word goes first: it reserves the record.
  WriteRecordHeader(
      recordStart,
      SaveRecord{static_cast<std::uint16_t>(recordEnd),
                 static_cast<std::uint16_t>(CellPosition(window.top, savedLeft)),
                 static_cast<std::uint8_t>(savedWidth), static_cast<std::uint8_t>(savedHeight)});
  // No end marker is written behind the record: the bytes from recordEnd on are still zero, from
  // the start or from CloseWindow, which clears whole records for this reason.
  int cell = recordStart + SaveRecordHeaderBytes;
  for (int row = window.top; row < window.top + savedHeight; ++row) {
    for (int column = savedLeft; column < savedLeft + savedWidth; ++column) {
      const TextCell saved = ReadCell(CellPosition(row, column));
      WindowSaveStack[cell++] = saved.character;
      WindowSaveStack[cell++] = saved.attribute;
    }
  }

  // Explode tests its rows for equality with the outline, so it has to start inside it. At height
  // 3 its row inset is 0: the first step would pass the edge and the test would never hold. At
  // width 3 the column inset is -1, which starts outside the window.
  if (exploding && window.width >= 6 && window.height >= 4) Explode(window, windowAttribute);
  WindowBlankRectangle(window.top, window.left, window.bottom(), window.right(), windowAttribute);
  if (frameStyle != 0) DrawFrame(window, FrameTable[frameStyle], windowAttribute);
  if (shadowSide != 0) DrawShadow(window, shadowSide);
}

int CloseWindow() {
  const int record = LastRecord();
  if (record < 0) return 1;
  const SaveRecord saved = ReadRecordHeader(record);
  int cell = record + SaveRecordHeaderBytes;
  for (int row = 0; row < saved.height; ++row) {
    for (int column = 0; column < saved.width; ++column) {
      // The saved origin already includes the shift for a left shadow, so row and column count
      // from the record's own corner; the sum relies on CellPosition being linear with (0, 0) at
      // 0.
      WriteCell(saved.origin + CellPosition(row, column),
                TextCell{WindowSaveStack[cell], WindowSaveStack[cell + 1]});
      cell += 2;
    }
  }
  // Zeroing the whole record turns its link word into the new end marker.
  std::fill(WindowSaveStack.begin() + record, WindowSaveStack.begin() + saved.link, 0);
  return 0;
}
