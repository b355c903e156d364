// The console services on the text buffer, headless (no terminal is started here).
#include "console/console_screen.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/text_buffer.h"

namespace {

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTextBuffer();
    ResetConsoleState();
  }
};

TextCell Cell(int row, int column) {
  return ReadCell(CellPosition(row - 1, column - 1));
}

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text += static_cast<char>(Cell(row, column).character);
  return text;
}

// Where the next character printed lands (1-based), and in which attribute: a marker (FEh, which
// no case writes) printed at the cursor and found on the screen. It moves the cursor on, and
// may scroll: a case's last look.
struct Landing {
  int row, column;
  std::uint8_t attribute;
  friend bool operator==(const Landing&, const Landing&) = default;
};
std::ostream& operator<<(std::ostream& out, const Landing& l) {
  return out << "row " << l.row << ", column " << l.column << ", attribute " << int{l.attribute};
}

Landing NextCharacter() {
  PrintText("\xFE", false);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      if (Cell(row, column).character == 0xFE) return {row, column, Cell(row, column).attribute};
  return {0, 0, 0};
}

// Fills every row with its own letter ('A' for row 1) in attribute 0x07.
void FillRows() {
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      WriteCell(CellPosition(row - 1, column - 1),
                TextCell{static_cast<std::uint8_t>('A' + row - 1), 0x07});
}

TEST_F(ConsoleScreen, SetColoursMakesTheAttribute) {
  struct Case {
    int foreground, background, attribute;
  };
  const Case cases[] = {{15, 0, 0x0F}, {15, 1, 0x1F}, {15, 4, 0x4F},  {14, 4, 0x4E},
                        {7, 0, 0x07},  {16, 0, 0x80}, {31, 15, 0xFF}, {0, 9, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << " on " << c.background);
    ResetTextBuffer();
    MoveCursor(1, 1);
    SetColours(c.foreground, c.background);
    EXPECT_EQ(Cell(1, 1), (TextCell{' ', 0x07}));  // no cell changes
    EXPECT_EQ(NextCharacter(), (Landing{1, 1, static_cast<std::uint8_t>(c.attribute)}));
  }
}

TEST_F(ConsoleScreen, StartsInLightGreyAtRowOneColumnOne) {
  PrintText("Hi", false);
  EXPECT_EQ(Cell(1, 1), (TextCell{'H', 0x07}));
  EXPECT_EQ(Cell(1, 2), (TextCell{'i', 0x07}));
  EXPECT_EQ(NextCharacter(), (Landing{1, 3, 0x07}));
}

TEST_F(ConsoleScreen, ClearScreenBlanksAll2000CellsInTheCurrentAttribute) {
  FillRows();
  MoveCursor(12, 40);
  SetColours(15, 1);
  ClearScreen();
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(Cell(row, column), (TextCell{' ', 0x1F})) << row << "," << column;
  EXPECT_EQ(NextCharacter(), (Landing{1, 1, 0x1F}));
}

TEST_F(ConsoleScreen, ExactFitWithLineEndGoesToTheNextRowOnce) {
  MoveCursor(3, 71);
  PrintText("0123456789", true);  // columns 71 to 80
  EXPECT_EQ(RowText(3).substr(70), "0123456789");
  EXPECT_EQ(NextCharacter(), (Landing{4, 1, 0x07}));
}

TEST_F(ConsoleScreen, TextTooLongForTheRowStartsOnTheNextRow) {
  MoveCursor(5, 75);
  PrintText("NAME0001.LGD", false);  // 12 characters, 6 columns left
  EXPECT_EQ(RowText(5), std::string(80, ' '));
  EXPECT_EQ(RowText(6).substr(0, 12), "NAME0001.LGD");
  EXPECT_EQ(NextCharacter(), (Landing{6, 13, 0x07}));
}

TEST_F(ConsoleScreen, TextLongerThanARowWrapsFromColumnOne) {
  std::string text(100, 'x');
  PrintText(text, false);
  EXPECT_EQ(RowText(1), std::string(80, 'x'));
  EXPECT_EQ(RowText(2).substr(0, 21), std::string(20, 'x') + " ");
  EXPECT_EQ(NextCharacter(), (Landing{2, 21, 0x07}));
}

TEST_F(ConsoleScreen, CursorWaitsAtColumn81UntilTheNextCharacter) {
  MoveCursor(7, 80);
  PrintText("a", false);
  EXPECT_EQ(Cell(7, 80).character, 'a');
  PrintText("b", false);
  EXPECT_EQ(Cell(8, 1).character, 'b');
  MoveCursor(9, 80);
  PrintText("c", true);  // the line end while waiting advances one row only
  EXPECT_EQ(NextCharacter(), (Landing{10, 1, 0x07}));
}

TEST_F(ConsoleScreen, EmptyTextWithLineEndIsOnlyTheLineEnd) {
  MoveCursor(4, 10);
  PrintText("", true);
  EXPECT_EQ(RowText(4), std::string(80, ' '));
  EXPECT_EQ(NextCharacter(), (Landing{5, 1, 0x07}));
}

TEST_F(ConsoleScreen, LineEndOnRow24ScrollsRowsOneTo24Only) {
  FillRows();
  SetColours(15, 4);
  MoveCursor(24, 5);
  PrintText("", true);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(RowText(row), std::string(80, 'A' + row)) << row;
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(Cell(24, column), (TextCell{' ', 0x4F}));
  EXPECT_EQ(RowText(25), std::string(80, 'Y'));
  EXPECT_EQ(Cell(25, 1).attribute, 0x07);
  EXPECT_EQ(NextCharacter(), (Landing{24, 1, 0x4F}));
}

TEST_F(ConsoleScreen, LineEndOnRow25ScrollsTheViewportAndGoesToRow24) {
  FillRows();
  MoveCursor(25, 1);
  PrintText("Z", true);
  EXPECT_EQ(RowText(1), std::string(80, 'B'));
  EXPECT_EQ(RowText(24), std::string(80, ' '));
  EXPECT_EQ(RowText(25), "Z" + std::string(79, 'Y'));
  EXPECT_EQ(NextCharacter(), (Landing{24, 1, 0x07}));
}

TEST_F(ConsoleScreen, WrapOnRow24Scrolls) {
  MoveCursor(24, 79);
  PrintText("abc", false);  // does not fit: line end first, on row 24
  EXPECT_EQ(RowText(23).substr(78), "  ");
  EXPECT_EQ(RowText(24).substr(0, 3), "abc");
}

TEST_F(ConsoleScreen, DosCharacterOutputKeepsTheCellsAttributes) {
  SetColours(15, 1);
  ClearScreen();
  SetColours(14, 4);  // character output ignores the current colours
  MoveCursor(2, 3);
  for (char c : std::string("ab\r\ncd")) WriteDosCharacter(c);
  EXPECT_EQ(Cell(2, 3), (TextCell{'a', 0x1F}));
  EXPECT_EQ(Cell(2, 4), (TextCell{'b', 0x1F}));
  EXPECT_EQ(Cell(3, 1), (TextCell{'c', 0x1F}));
  EXPECT_EQ(Cell(3, 2), (TextCell{'d', 0x1F}));
  EXPECT_EQ(NextCharacter(), (Landing{3, 3, 0x4E}));
}

TEST_F(ConsoleScreen, DosLineFeedOnRow25ScrollsTheWholeScreen) {
  FillRows();
  MoveCursor(25, 1);
  WriteDosCharacter('\n');
  EXPECT_EQ(RowText(1), std::string(80, 'B'));
  EXPECT_EQ(RowText(24), std::string(80, 'Y'));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(NextCharacter(), (Landing{25, 1, 0x07}));
}

// Arguments out of range end the run with RunError 5: the report goes to standard output
// (sent to standard error here, where the death test reads it).
TEST(ConsoleScreenDeathTest, ArgumentsOutOfRangeAreRunError5) {
  auto report = [](auto call) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    call();
  };
  // The report's exit status is the fatal report's business; here: it ended, with the report.
  auto EndedNormally = [](int status) { return WIFEXITED(status); };
  const char* message = "Error 05 occurred in module ZNUPDAT  at address";
  EXPECT_EXIT(report([] { SetColours(32, 0); }), EndedNormally, message);
  EXPECT_EXIT(report([] { SetColours(0, 16); }), EndedNormally, message);
  EXPECT_EXIT(report([] { SetColours(-1, 0); }), EndedNormally, message);
  EXPECT_EXIT(report([] { MoveCursor(0, 1); }), EndedNormally, message);
  EXPECT_EXIT(report([] { MoveCursor(26, 1); }), EndedNormally, message);
  EXPECT_EXIT(report([] { MoveCursor(1, 81); }), EndedNormally, message);
  EXPECT_EXIT(report([] { MoveCursor(1, 0); }), EndedNormally, message);
}

}  // namespace
