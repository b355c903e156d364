/*
 * Opens and closes windows on a patterned text buffer and compares both the screen and the save
 * stack with values worked out by hand. Each open that is accepted pushes a record of the cells it
 * will cover, shadow included, and CloseWindow pops the newest record and puts those cells back.
 * The fixture swaps the blanking and pause seams for recorders, so the animation can be checked as
 * a list of events without waiting. Screen, save stack and event list are global, so the fixture
 * empties the stack before and after each of its tests.
 */
#include "screen/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/text_buffer.h"
#include "screen/window_seams.h"
#include "screen_pattern.h"
#include "support/save_stack_view.h"

namespace {

// What the explode seams saw, in order: a rectangle (0-based, inclusive) or a pause.
struct Event {
  // When pause is true only milliseconds has a meaning; otherwise the rectangle and its attribute
  // do. The recorders fill the struct by position, so the order of the fields matters.
  bool pause;
  int top, left, bottom, right, milliseconds;
  std::uint8_t attribute;
};
// Global because the seams are plain functions with no context argument. A test that opens several
// windows clears it in between to count one opening alone.
std::vector<Event> Events;

// Blanks for real after recording, so that tests comparing the screen still see a complete window.
void RecordBlank(int top, int left, int bottom, int right, std::uint8_t attribute) {
  Events.push_back(Event{false, top, left, bottom, right, 0, attribute});
  BlankRectangle(top, left, bottom, right, attribute);
}
// Records the length instead of sleeping, which keeps the exploding tests fast.
void RecordPause(int milliseconds) {
  Events.push_back(Event{true, 0, 0, 0, 0, milliseconds, 0});
}

// Reads 16 bits with the low byte first, the form of a record's link and origin. A link of 0 marks
// the end of the stack.
int Word(int position) {
  return SaveStack[position] | (SaveStack[position + 1] << 8);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CloseWindow gives 0 for each window it closes and 1 once none is left. This has to come
    // before FillPattern, since closing a leftover window writes its saved cells over the screen.
    while (CloseWindow() == 0) {
    }
    FillPattern();
    Events.clear();
    WindowBlankRectangle = RecordBlank;
    WindowPause = RecordPause;
  }
  void TearDown() override {
    while (CloseWindow() == 0) {
    }
    // The seams go back to the real routines, so code that runs after this fixture does not record
    // into Events.
    WindowBlankRectangle = BlankRectangle;
    WindowPause = PauseWhileShown;
  }
};

// The program's own request: rows 8-14, columns 10-69, double frame in 4Eh, shadow at the left.
void OpenProgramWindow(std::int16_t explode = 1) {
  // 78 is 4Eh in decimal. The arguments are top, left, height, width, attribute, frame style,
  // shadow and explode.
  OpenWindow(8, 10, 7, 60, 78, 2, 1, explode);
}

// Takes the screen by value and draws the expected window on that copy, so cells it does not touch
// keep the pattern and a stray write shows up in the comparison.
std::vector<std::uint8_t> ProgramWindowOver(std::vector<std::uint8_t> screen) {
  for (int row = 8; row <= 14; ++row)
    for (int column = 10; column <= 69; ++column) PutCellAt(screen, row, column, {0x20, 0x4E});
  PutCellAt(screen, 8, 10, {0xC9, 0x4E});
  PutCellAt(screen, 8, 69, {0xBB, 0x4E});
  PutCellAt(screen, 14, 10, {0xC8, 0x4E});
  PutCellAt(screen, 14, 69, {0xBC, 0x4E});
  for (int column = 11; column <= 68; ++column) {
    PutCellAt(screen, 8, column, {0xCD, 0x4E});
    PutCellAt(screen, 14, column, {0xCD, 0x4E});
  }
  for (int row = 9; row <= 13; ++row) {
    PutCellAt(screen, row, 10, {0xBA, 0x4E});
    PutCellAt(screen, row, 69, {0xBA, 0x4E});
  }
  // The shadow is the window's outline moved one row down and one column left: column 9 in rows
  // 9-15, then row 15 in columns 9-68.
  for (int row = 9; row <= 15; ++row) PutCellAt(screen, row, 9, {0x20, 0x07});
  for (int column = 9; column <= 68; ++column) PutCellAt(screen, 15, column, {0x20, 0x07});
  return screen;
}

TEST_F(WindowTest, ProgramWindowCellByCellAndItsSavedRectangle) {
  const auto before = Snapshot();
  OpenProgramWindow();
  EXPECT_EQ(Snapshot(), ProgramWindowOver(before));

  // One record: link 982, origin row 8 column 9 (0-based 7, 8), 61 x 8 cells, then the end mark.
  EXPECT_EQ(Word(0), 982);
  // The origin is a byte offset into the text buffer at 160 bytes a row, here 1136. It is the
  // corner of the saved rectangle, one column left of the frame because of the shadow.
  EXPECT_EQ(Word(2), 160 * 7 + 2 * 8);
  EXPECT_EQ(SaveStack[4], 61);
  EXPECT_EQ(SaveStack[5], 8);
  EXPECT_EQ(Word(982), 0);
  // The cells follow the 6-byte header row by row, two bytes each: 6 + 2 x 61 x 8 = 982, which is
  // where the end mark stands.
  int at = 6;
  for (int row = 8; row <= 15; ++row) {
    for (int column = 9; column <= 69; ++column, at += 2) {
      const int position = CellPosition(row - 1, column - 1);
      ASSERT_EQ(SaveStack[at], before[position]) << row << "," << column;
      ASSERT_EQ(SaveStack[at + 1], before[position + 1]) << row << "," << column;
    }
  }

  EXPECT_EQ(CloseWindow(), 0);
  EXPECT_EQ(Snapshot(), before);
  // Closing also zeroes the record, so the stack is blank again and not merely unlinked.
  for (int i = 0; i < SaveStackBytes; ++i) ASSERT_EQ(SaveStack[i], 0) << i;
  EXPECT_EQ(CloseWindow(), 1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowTest, ExplodeBlanksTheTenRectanglesWithAPauseBetweenEachTwo) {
  OpenProgramWindow();
  // 1-based rows x columns from the centre outwards, then the whole window.
  const std::array<std::array<int, 4>, 11> expected = {{{10, 38, 12, 41},
                                                        {9, 35, 13, 44},
                                                        {9, 32, 13, 47},
                                                        {9, 29, 13, 50},
                                                        {9, 26, 13, 53},
                                                        {9, 23, 13, 56},
                                                        {9, 20, 13, 59},
                                                        {9, 17, 13, 62},
                                                        {9, 14, 13, 65},
                                                        {9, 11, 13, 68},
                                                        {8, 10, 14, 69}}};
  // Ten growing rectangles, nine pauses between them, and the whole window at the end.
  ASSERT_EQ(Events.size(), 10u + 9u + 1u);
  std::size_t rectangle = 0;
  for (std::size_t i = 0; i < Events.size(); ++i) {
    const Event& event = Events[i];
    // Pauses fall on the odd events 1 to 17. Event 18 is the tenth rectangle and event 19 the
    // whole window, which follows it with no pause although 19 is odd.
    const bool pauseExpected = i % 2 == 1 && i < 19;
    ASSERT_EQ(event.pause, pauseExpected) << "event " << i;
    if (event.pause) {
      EXPECT_GE(event.milliseconds, 10);
      EXPECT_LE(event.milliseconds, 20);
      continue;
    }
    // The table is 1-based and the events 0-based, hence the subtractions below. The increment
    // here makes the failure messages count from 1.
    const auto& want = expected[rectangle++];
    EXPECT_EQ(event.top, want[0] - 1) << "rectangle " << rectangle;
    EXPECT_EQ(event.left, want[1] - 1) << "rectangle " << rectangle;
    EXPECT_EQ(event.bottom, want[2] - 1) << "rectangle " << rectangle;
    EXPECT_EQ(event.right, want[3] - 1) << "rectangle " << rectangle;
    EXPECT_EQ(event.attribute, 0x4E);
  }
}

TEST_F(WindowTest, NoAnimationUnlessExplodeIsOneAndTheWindowIsLargeEnough) {
  struct Case {
    std::int16_t height, width, explode;
  };
  // The first two cases have the size but not the flag. The last two have the flag but are one
  // column or one row short of the smallest exploding window, 4 x 6.
  for (const Case& c : {Case{7, 60, 2}, Case{7, 60, 0}, Case{7, 5, 1}, Case{3, 60, 1}}) {
    Events.clear();
    OpenWindow(8, 10, c.height, c.width, 0x4E, 2, 0, c.explode);
    // Without animation the whole window is still blanked once, so one event remains.
    ASSERT_EQ(Events.size(), 1u) << c.height << "x" << c.width << " explode " << c.explode;
    EXPECT_EQ(Events[0].top, 7);
    EXPECT_EQ(Events[0].bottom, 7 + c.height - 1);
    EXPECT_EQ(Events[0].right, 9 + c.width - 1);
    EXPECT_EQ(CloseWindow(), 0);
  }
  // The smallest exploding window starts from 2 rows x 4 columns and goes straight on.
  Events.clear();
  // The inside of a 4 x 6 window is 2 x 4, so the starting rectangle already fills it and the
  // whole window comes next, with no pause.
  OpenWindow(8, 10, 4, 6, 0x4E, 2, 0, 1);
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0].top, 8);
  EXPECT_EQ(Events[0].bottom, 9);
  EXPECT_EQ(Events[0].left, 10);
  EXPECT_EQ(Events[0].right, 13);
}

TEST_F(WindowTest, NestedWindowsCloseInnerFirst) {
  const auto empty = Snapshot();
  OpenProgramWindow(0);
  const auto withOuter = Snapshot();
  OpenWindow(5, 30, 10, 20, 0x1F, 1, 2, 0);
  // Links are offsets from the start of the stack, not lengths. The shadow makes 20 x 10 into 21 x
  // 11 saved cells, a record of 468 bytes, so the link is 1450.
  EXPECT_EQ(Word(982), 982 + 6 + 2 * 21 * 11);
  EXPECT_EQ(CellAt(5, 30), (TextCell{0xDA, 0x1F}));
  EXPECT_EQ(CellAt(15, 50), (TextCell{0x20, 0x07}));  // its shadow, at the right and below

  EXPECT_EQ(CloseWindow(), 0);
  EXPECT_EQ(Snapshot(), withOuter);
  // The inner record's link is 0 again, so it serves as the end mark behind the outer record.
  EXPECT_EQ(Word(982), 0);
  EXPECT_EQ(CloseWindow(), 0);
  EXPECT_EQ(Snapshot(), empty);
  EXPECT_EQ(CloseWindow(), 1);
}

TEST_F(WindowTest, EdgeLimitsAndSizeNormalisation) {
  struct Case {
    std::int16_t top, left, height, width;
    bool accepted;
    int frameTop, frameLeft, frameBottom, frameRight;  // 1-based, when accepted
  };
  // Frames may reach row 23 and column 78: 17 + 7 - 1 = 23 is accepted, one row lower is not.
  // Sizes below 3 are raised to 3, and the limits apply after that.
  const Case cases[] = {
      {17, 10, 7, 20, true, 17, 10, 23, 29},    // bottom row 23
      {18, 10, 7, 20, false, 0, 0, 0, 0},       // bottom row 24
      {2, 19, 3, 60, true, 2, 19, 4, 78},       // right column 78
      {2, 20, 3, 60, false, 0, 0, 0, 0},        // right column 79
      {5, 1, 1, 2, true, 5, 2, 7, 4},           // left 1 -> column 2; 1 and 2 -> 3
      {0, 0, 0, 0, true, 1, 2, 3, 4},           // top 0 -> row 1
      {5, 5, -1, 10, false, 0, 0, 0, 0},        // height 255
      {0x0105, 0x0205, 3, 3, true, 5, 5, 7, 7}  // only the low bytes count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << " " << c.height << "x" << c.width);
    FillPattern();
    const auto before = Snapshot();
    OpenWindow(c.top, c.left, c.height, c.width, 0x4E, 1, 0, 0);
    if (!c.accepted) {
      // A refusal leaves no trace: the screen is unchanged, no record is pushed, and there is
      // nothing to close.
      EXPECT_EQ(Snapshot(), before);
      EXPECT_EQ(Word(0), 0);
      EXPECT_EQ(CloseWindow(), 1);
      continue;
    }
    EXPECT_EQ(CellAt(c.frameTop, c.frameLeft), (TextCell{0xDA, 0x4E}));
    EXPECT_EQ(CellAt(c.frameBottom, c.frameRight), (TextCell{0xD9, 0x4E}));
    // With no shadow the saved rectangle is the frame itself. The first case saves 7 x 20 = 140
    // cells, a record of 286 bytes.
    const int saved = (c.frameBottom - c.frameTop + 1) * (c.frameRight - c.frameLeft + 1);
    EXPECT_EQ(Word(0), 6 + 2 * saved);
    EXPECT_EQ(CloseWindow(), 0);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WindowTest, EveryFrameStyle) {
  // Style: top-left, top-right, bottom-left, bottom-right, vertical, horizontal.
  const std::array<std::array<std::uint8_t, 6>, 10> styles = {{
      {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
      {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
      {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
      {0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD},
      {0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4},
      {0xD1, 0xD1, 0xD4, 0xBE, 0xB3, 0xCD},
      {0xCB, 0xCB, 0xC8, 0xBC, 0xBA, 0xCD},
      {0xC2, 0xC2, 0xC0, 0xD9, 0xB3, 0xC4},
      {0xD2, 0xD2, 0xD3, 0xBD, 0xBA, 0xC4},
      {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},  // 9 and above: single lines
  }};
  // The style is the index into the table, so style 9 meets the last row, a repeat of style 1.
  for (int style = 0; style <= 9; ++style) {
    SCOPED_TRACE(style);
    const auto before = Snapshot();
    OpenWindow(3, 4, 4, 5, 0x1E, static_cast<std::int16_t>(style), 0, 0);  // rows 3-6, cols 4-8
    const auto& f = styles[style];
    EXPECT_EQ(CellAt(3, 4), (TextCell{f[0], 0x1E}));
    EXPECT_EQ(CellAt(3, 8), (TextCell{f[1], 0x1E}));
    EXPECT_EQ(CellAt(6, 4), (TextCell{f[2], 0x1E}));
    EXPECT_EQ(CellAt(6, 8), (TextCell{f[3], 0x1E}));
    for (int row = 4; row <= 5; ++row) {
      EXPECT_EQ(CellAt(row, 4), (TextCell{f[4], 0x1E}));
      EXPECT_EQ(CellAt(row, 8), (TextCell{f[4], 0x1E}));
      for (int column = 5; column <= 7; ++column)
        EXPECT_EQ(CellAt(row, column), (TextCell{0x20, 0x1E}));
    }
    for (int column = 5; column <= 7; ++column) {
      EXPECT_EQ(CellAt(3, column), (TextCell{f[5], 0x1E}));
      EXPECT_EQ(CellAt(6, column), (TextCell{f[5], 0x1E}));
    }
    EXPECT_EQ(CloseWindow(), 0);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WindowTest, ShadowsLeftRightAndNone) {
  struct Case {
    std::int16_t style, shadow;
  };
  // Window rows 3-6, columns 4-8. Shadow 1: column 3 rows 4-7, row 7 columns 3-7.
  // Shadow 2: column 9 rows 4-7, row 7 columns 5-9. Shadow 3 and above: none.
  for (const Case& c : {Case{2, 1}, Case{0, 1}, Case{2, 2}, Case{0, 2}, Case{2, 3}, Case{2, 200}}) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " shadow " << c.shadow);
    FillPattern();
    const auto before = Snapshot();
    OpenWindow(3, 4, 4, 5, 0x4E, c.style, c.shadow, 0);
    auto expected = before;
    // The window's own cells are copied from the live screen, so this comparison judges only what
    // lies outside it; frames are checked in EveryFrameStyle.
    for (int row = 3; row <= 6; ++row)
      for (int column = 4; column <= 8; ++column)
        PutCellAt(expected, row, column, CellAt(row, column));
    const int side = c.shadow == 1 ? 3 : 9;
    // The bottom strip is as wide as the window, 5 cells, but shifted one column towards the
    // shadow's side.
    const int first = c.shadow == 1 ? 3 : 5;
    if (c.shadow <= 2) {
      for (int row = 4; row <= 7; ++row) PutCellAt(expected, row, side, {0x20, 0x07});
      for (int column = first; column < first + 5; ++column)
        PutCellAt(expected, 7, column, {0x20, 0x07});
    }
    EXPECT_EQ(Snapshot(), expected);  // nothing outside the window but the shadow changed
    // Style 0 still paints its border cells, as blanks in the window's attribute.
    if (c.style == 0) {
      EXPECT_EQ(CellAt(3, 4), (TextCell{0x20, 0x4E}));
    }
    // A shadow adds one column and one row to what is saved: 6 x 5 cells make 66 bytes, against 46
    // for 5 x 4. Only a left shadow moves the origin, from column 4 to 3.
    const int savedWidth = c.shadow <= 2 ? 6 : 5;
    const int savedHeight = c.shadow <= 2 ? 5 : 4;
    const int savedLeft = c.shadow == 1 ? 3 : 4;
    EXPECT_EQ(Word(0), 6 + 2 * savedWidth * savedHeight);
    EXPECT_EQ(Word(2), CellPosition(2, savedLeft - 1));
    EXPECT_EQ(CloseWindow(), 0);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(WindowTest, EightProgramWindowsFitAndANinthIsRefused) {
  const auto empty = Snapshot();
  for (int i = 0; i < 8; ++i) OpenProgramWindow(0);
  // The eighth record starts at 6874 and links to 7856, where the end mark stands.
  EXPECT_EQ(Word(7 * 982), 8 * 982);
  EXPECT_EQ(Word(8 * 982), 0);
  const auto full = Snapshot();
  const auto fullStack = SaveStack;
  OpenProgramWindow(0);  // 7856 + 982 would pass 8190
  EXPECT_EQ(Snapshot(), full);
  // Comparing the whole stack shows that a refused window does not leave even part of a record
  // behind.
  EXPECT_EQ(SaveStack, fullStack);
  OpenWindow(1, 1, 1, 1, 0x70, 1, 0, 0);  // a 3 x 3 window (24 bytes) still fits
  // A refusal does not block later openings. The 1 x 1 request grows to 3 x 3, and 6 + 2 x 9 = 24
  // bytes bring the end to 7880.
  EXPECT_EQ(Word(8 * 982), 8 * 982 + 24);
  EXPECT_EQ(CloseWindow(), 0);
  EXPECT_EQ(Snapshot(), full);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CloseWindow(), 0);
  EXPECT_EQ(CloseWindow(), 1);
  EXPECT_EQ(Snapshot(), empty);
}

TEST_F(WindowTest, RecordsMayFillExactly8190Bytes) {
  struct Case {
    std::int16_t height, width;  // no shadow: 6 + 2 x height x width bytes
    bool accepted;
  };
  // Eight windows leave 8190 - 7856 = 334 bytes. 4 x 41 takes 6 + 328 = 334 and fits exactly; 5 x
  // 33 takes 336 and is refused.
  for (const Case& c : {Case{4, 41, true}, Case{5, 33, false}}) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width);
    for (int i = 0; i < 8; ++i) OpenProgramWindow(0);
    const auto full = Snapshot();
    OpenWindow(2, 2, c.height, c.width, 0x70, 1, 0, 0);
    EXPECT_EQ(Word(7856), c.accepted ? 8190 : 0);
    EXPECT_EQ(Snapshot() == full, !c.accepted);
    if (c.accepted) {
      // The end mark lies just past the 8190 bytes of records, so the limit does not include it.
      EXPECT_EQ(Word(8190), 0);
    }
    // Eight or nine windows are open here, depending on the case, so the loop closes until none is
    // left.
    while (CloseWindow() == 0) {
    }
  }
}

TEST_F(WindowTest, OnlyTheLowByteOfEachArgumentCounts) {
  OpenWindow(8, 10, 7, 60, 0x4E, 2, 1, 0);
  const auto plain = Snapshot();
  const auto plainStack = SaveStack;
  ASSERT_EQ(CloseWindow(), 0);
  Events.clear();
  // Each argument has the low byte of its counterpart above under a different high byte: 7F3Ch
  // gives 3Ch, which is 60 columns.
  OpenWindow(0x0108, 0x0A0A, 0x0307, 0x7F3C, 0x014E, 0x0102, 0x0101, 0x0100);
  EXPECT_EQ(Snapshot(), plain);
  EXPECT_EQ(SaveStack, plainStack);
  EXPECT_EQ(Events.size(), 1u);  // explode 0100h is 0: no animation
  ASSERT_EQ(CloseWindow(), 0);
  Events.clear();
  OpenWindow(8, 10, 7, 60, 0x4E, 2, 1, 0x0201);
  EXPECT_EQ(Events.size(), 20u);  // explode 0201h is 1
}

// Without a terminal nobody sees the animation: the program's own pause routine must not sleep.
// An alarm ends the child long before a real minute's pause would.
TEST(WindowPauseWithoutTerminal, ReturnsAtOnce) {
  // The statement runs in a child process, so the alarm and _exit do not touch the test program.
  // If the pause slept, SIGALRM would kill the child, and death by a signal does not count as exit
  // code 0.
  EXPECT_EXIT(
      {
        alarm(5);
        PauseWhileShown(60000);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
