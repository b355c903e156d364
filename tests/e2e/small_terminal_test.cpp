// At 80 x 24, the usual size of a terminal window, everything the user needs stays in view: the
// intro's text and PRESS ANY KEY, the window, the newest progress line and the closing block's
// PRESS ANY KEY. The hint asking for 80 x 25 only takes the top row while it holds no text.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"

namespace {

constexpr char Hint[] = "Please enlarge the window to 80 x 25 - the keys still work";

TmuxOptions ProgramAtSize(const DataFiles& files, int columns, int rows) {
  TmuxOptions options = ProgramIn(files);
  options.columns = columns;
  options.rows = rows;
  return options;
}

// The 0-based row of the pane shows the same glyphs in the same colours as the row of the
// full-size screen.
void ExpectSameRow(const PaneScreen& shown, int row, const PaneScreen& full, int fullRow) {
  for (int column = 0; column < PaneScreen::Columns; ++column) {
    const PaneCell& a = shown.At(row, column);
    const PaneCell& b = full.At(fullRow, column);
    ASSERT_EQ(a.glyph, b.glyph) << "row " << row << " column " << column << "\n" << shown.Text();
    if (a.glyph != " ") {
      ASSERT_EQ(a.Attribute(), b.Attribute()) << "row " << row << " column " << column;
    }
  }
}

// The intro and the window at 80 x 24 are the 80 x 25 ones without row 25 (the intro's bottom
// edge), the hint on their top row: the intro's top edge, the window's blank first row.
TEST(SmallTerminal, IntroAndWindowAt80x24ShowEveryRowThatMatters) {
  DataFiles files;
  TmuxSession full(ProgramAtSize(files, 80, 25));
  TmuxSession small(ProgramAtSize(files, 80, 24));
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "intro");
    if (window) {
      full.SendKeys({"x"});
      small.SendKeys({"x"});
      WaitForWindow(full);
      WaitForWindow(small);
    } else {
      WaitForIntro(full);
      WaitForIntro(small);
    }
    const PaneScreen big = full.Capture();
    const PaneScreen shown = small.Capture();
    EXPECT_NE(shown.RowText(0).find(Hint), std::string::npos) << shown.Text();
    for (int row = 1; row < 24; ++row) ExpectSameRow(shown, row, big, row);
    if (!window) {
      // PRESS ANY KEY, blinking yellow on blue, on the last row of the pane.
      const std::string press = "PRESS ANY KEY";
      for (std::size_t i = 0; i < press.size(); ++i) {
        const PaneCell& cell = shown.At(23, 31 + static_cast<int>(i));
        EXPECT_EQ(cell.glyph, std::string(1, press[i])) << shown.Text();
        EXPECT_EQ(cell.Attribute(), 0x9E) << i;
      }
    }
  }
  full.SendKeys({"Escape"});
  small.SendKeys({"Escape"});
  ASSERT_TRUE(small.WaitForExit().has_value());
  ASSERT_TRUE(full.WaitForExit().has_value());
  files.ExpectUnchanged();
}

// The progress screen at 80 x 24: with 21 lines listed (the screen has scrolled once), the
// newest is on the pane's row 23, where it stands on a full screen, and no hint covers a row
// holding text. The run is held while the 22nd file (made large) converts, so the 21 lines are
// on the screen to be read.
TEST(SmallTerminal, NewestProgressLineAndClosingKeyAt80x24) {
  std::vector<std::pair<std::string, std::size_t>> names;
  for (int i = 1; i <= 24; ++i) names.push_back({"F" + std::to_string(i) + ".LGD", 2});
  DataFiles small(names);
  const std::vector<std::string> order = ListingOrder(small.Path());
  ASSERT_EQ(order.size(), 24u);
  // The 22nd in the listing becomes large, written in place so that the names keep their places.
  std::mt19937 random(24);
  {
    std::ofstream large(small.Path() + "/" + order[21], std::ios::binary | std::ios::app);
    const std::string more = RandomOldLayoutBytes(600000 * 117, random);
    large.write(more.data(), static_cast<std::streamsize>(more.size()));
  }
  ASSERT_EQ(ListingOrder(small.Path()), order);
  TmuxOptions options = ProgramAtSize(small, 80, 24);
  // Run by the pane's shell: tmux would let its own stopped child go on at once.
  options.command = {"'" + std::string(ZNUPDAT_BINARY) + "'; sleep 60"};
  TmuxSession session(options);
  const int pid = ConfirmTheUpdateOfProgram(session);
  ASSERT_GT(pid, 0);
  const std::string scratch = small.Path() + "/VUZ.TMP";
  const bool caught = StopWhileALargeFileConverts(pid, scratch);
  const std::string newest = order[20] + "  UPDATED";
  const bool seen = session.WaitForText(newest, std::chrono::seconds(5));
  const PaneScreen listing = session.Capture();
  kill(pid, SIGCONT);
  if (!caught) GTEST_SKIP() << "the large file was converted before the program could be held";
  ASSERT_TRUE(seen) << listing.Text();
  EXPECT_FALSE(listing.Contains("PRESS ANY KEY")) << "the run was not held: " << listing.Text();
  // Rows 3 to 23 of the screen hold lines 1 to 21.
  EXPECT_EQ(listing.RowText(22).substr(0, newest.size()), newest) << listing.Text();
  EXPECT_EQ(listing.At(22, 0).Attribute(), 0x4F);
  const std::string first = order[0] + "  UPDATED";
  EXPECT_EQ(listing.RowText(2).substr(0, first.size()), first) << listing.Text();
  // The top rows are blank here: the hint is there.
  EXPECT_NE(listing.RowText(0).find(Hint), std::string::npos) << listing.Text();

  // 24 lines and the closing block scroll the screen: its PRESS ANY KEY is on the pane, and the
  // hint has given the top row back to the line that scrolled there.
  ASSERT_TRUE(session.WaitUntil(
      [](const PaneScreen& s) {
        for (int row = 0; row < 24; ++row)
          if (s.RowText(row).find("PRESS ANY KEY") != std::string::npos) return true;
        return false;
      },
      std::chrono::seconds(60)))
      << session.Capture().Text();
  const PaneScreen done = session.Capture();
  EXPECT_EQ(done.RowText(22).substr(0, 35), "                     PRESS ANY KEY ") << done.Text();
  EXPECT_EQ(done.At(22, 21).Attribute(), 0x1F);
  EXPECT_FALSE(done.Contains(Hint)) << done.Text();
  const std::string last = order[23] + "  UPDATED";
  EXPECT_EQ(done.RowText(16).substr(0, last.size()), last) << done.Text();
  session.SendKeys({"z"});
  ASSERT_TRUE(session.WaitUntil([](const PaneScreen& s) { return !s.Contains("PRESS ANY KEY"); }))
      << session.Capture().Text();
  EXPECT_FALSE(FileExists(scratch));
}

// Smaller than 80 x 24 the screen shows what fits and the last row asks for a larger window.
TEST(SmallTerminal, SmallerThan80x24KeepsTheHintOnTheLastRow) {
  for (auto [columns, rows] : {std::pair{79, 24}, std::pair{80, 20}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    DataFiles files;
    TmuxSession session(ProgramAtSize(files, columns, rows));
    ASSERT_TRUE(session.WaitForText(std::string(Hint).substr(0, columns - 2)))
        << session.Capture().Text();
    EXPECT_EQ(session.Capture().RowText(rows - 1).find(" Please enlarge"), 0u)
        << session.Capture().Text();
    ASSERT_NO_FATAL_FAILURE(AbortAtTheWindow(session, files));
  }
}

}  // namespace
