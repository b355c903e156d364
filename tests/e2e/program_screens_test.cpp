// The whole program in a real terminal: tmux at 80 x 25, the pane read back with its colours.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "e2e/look_alike_entries.h"
#include "gtest/gtest.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/program_keys.h"
#include "support/temporary_directory.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace {

constexpr int OldLength = 117;
constexpr int NewLength = 164;

// A temporary directory holding the data files of one run.
struct DataDirectory {
  TemporaryDirectory temporary{"znu-e2e"};
  fs::path path = temporary.path();
  // Writes `records` old-layout records, each with a readable date and its index in field 1.
  void WriteOldFile(const std::string& name, int records) const {
    std::ofstream out(path / name, std::ios::binary);
    for (int i = 0; i < records; ++i) {
      std::string record(OldLength, ' ');
      std::string tag = std::to_string(i);
      record.replace(0, tag.size(), tag);
      record.replace(8, 8, "06-15-85");
      out << record;
    }
  }
  std::uintmax_t Size(const std::string& name) const { return fs::file_size(path / name); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename());
    return names;
  }
  // Entry names in the order the directory returns them, as the program will list them.
  std::vector<std::string> DirectoryOrder() const { return ListingOrder(path); }
};

TmuxOptions ProgramIn(const DataDirectory& data) {
  return ProgramInPane(data.path);
}

std::string Row(const PaneScreen& screen, int row) {
  return screen.RowText(row - 1);
}
const PaneCell& Cell(const PaneScreen& screen, int row, int column) {
  return screen.At(row - 1, column - 1);
}

// Checks that `text` stands at 1-based (row, column) with the PC attribute on every character.
void ExpectTextAt(const PaneScreen& screen, int row, int column, const std::string& text,
                  int attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const PaneCell& cell = Cell(screen, row, column + static_cast<int>(i));
    std::string expected(1, text[i]);
    ASSERT_EQ(cell.glyph, expected) << "row " << row << " column " << column + i << "\n"
                                    << screen.Text();
    if (text[i] != ' ') {
      ASSERT_EQ(cell.Attribute(), attribute) << "row " << row << " column " << column + i;
    } else {
      ASSERT_EQ(cell.background, attribute >> 4 & 7) << "row " << row << " column " << column + i;
    }
  }
}

bool AllBlank(const PaneScreen& screen) {
  for (int row = 0; row < PaneScreen::Rows; ++row)
    if (screen.RowText(row).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

// The row (from 1) of the closing block's "PRESS ANY KEY" under `listed` progress lines that fit
// the screen, and the wait for it.
int ClosingPressRow(std::size_t listed) {
  return 4 + static_cast<int>(listed) + 5;
}

bool WaitForClosingBlock(const TmuxSession& session, std::size_t listed) {
  const int pressRow = ClosingPressRow(listed);
  return session.WaitUntil([pressRow](const PaneScreen& s) {
    return s.RowText(pressRow - 1).find("PRESS ANY KEY") != std::string::npos;
  });
}

}  // namespace

TEST(ProgramScreens, IntroThenConfirmationWindowInTheirColours) {
  DataDirectory data;
  TmuxSession session(ProgramIn(data));
  WaitForIntro(session);
  PaneScreen intro = session.Capture();
  EXPECT_EQ(Cell(intro, 1, 1).glyph, "╔");
  EXPECT_EQ(Cell(intro, 1, 1).Attribute(), 0x1C);
  EXPECT_EQ(Cell(intro, 25, 80).glyph, "╝");
  EXPECT_EQ(Cell(intro, 25, 80).Attribute(), 0x1C);
  ExpectTextAt(intro, 3, 21, "UPDATING YOUR ZORNIB DATABASE FILES", 0x1E);
  ExpectTextAt(intro, 5, 7, "This program will update your Zornib data files from previous", 0x1F);
  ExpectTextAt(intro, 20, 7, "This program searches the current directory", 0x1C);
  ExpectTextAt(intro, 24, 32, "PRESS ANY KEY", 0x9E);

  // ESC on the intro only ends the intro.
  session.SendKeys({"Escape"});
  WaitForWindow(session);
  PaneScreen window = session.Capture();
  EXPECT_EQ(Cell(window, 8, 10).glyph, "╔");
  EXPECT_EQ(Cell(window, 8, 10).Attribute(), 0x4E);
  EXPECT_EQ(Cell(window, 8, 69).glyph, "╗");
  EXPECT_EQ(Cell(window, 14, 10).glyph, "╚");
  EXPECT_EQ(Cell(window, 14, 69).glyph, "╝");
  for (int column = 11; column <= 68; ++column) {
    EXPECT_EQ(Cell(window, 8, column).glyph, "═") << column;
    EXPECT_EQ(Cell(window, 14, column).glyph, "═") << column;
  }
  for (int row = 9; row <= 13; ++row) {
    EXPECT_EQ(Cell(window, row, 10).glyph, "║") << row;
    EXPECT_EQ(Cell(window, row, 69).glyph, "║") << row;
    EXPECT_EQ(Cell(window, row, 40).background, 4) << row;  // the red interior
  }
  ExpectTextAt(window, 10, 16, "All your old Log Book Data Files Will Be Updated", 0x4F);
  ExpectTextAt(window, 12, 16, " Press ESC to abort or any other key to update", 0x4F);
  // The shadow: a grey-on-black column left of the window and a row below it.
  for (int row = 9; row <= 15; ++row) EXPECT_EQ(Cell(window, row, 9).Attribute(), 0x07) << row;
  for (int column = 9; column <= 68; ++column)
    EXPECT_EQ(Cell(window, 15, column).Attribute(), 0x07) << column;
  // Everything outside the window and its shadow is the cleared black screen.
  EXPECT_EQ(Row(window, 1).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(Cell(window, 16, 40).background, 0);
  EXPECT_EQ(Cell(window, 8, 70).background, 0);
}

TEST(ProgramScreens, EscapeInTheWindowEndsBeforeAnyFileIsTouched) {
  DataDirectory data;
  data.WriteOldFile("KEEP.LGD", 3);
  auto before = fs::last_write_time(data.path / "KEEP.LGD");
  TmuxSession session(ProgramIn(data));
  WaitForIntro(session);
  session.SendText("x");
  WaitForWindow(session);
  session.SendKeys({"Escape"});
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);  // the file is still to update
  EXPECT_TRUE(AllBlank(session.Capture())) << session.Capture().Text();
  EXPECT_EQ(data.Names(), std::set<std::string>{"KEEP.LGD"});
  EXPECT_EQ(data.Size("KEEP.LGD"), 3u * OldLength);
  EXPECT_EQ(fs::last_write_time(data.path / "KEEP.LGD"), before);
}

TEST(ProgramScreens, NoDataFilesShowsTheNoticeAndEndsWithoutAKey) {
  DataDirectory data;
  std::ofstream(data.path / "NOTES.TXT") << "not a data file";
  std::ofstream(data.path / "OLD.LG") << "not a data file";
  fs::create_directory(data.path / "LGD");
  TmuxSession session(ProgramIn(data));
  ConfirmTheUpdate(session);
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "the notice must not wait for a key";
  EXPECT_EQ(*status, 0);
  // The program has ended: the notice stays on the terminal where it stood.
  PaneScreen notice = session.Capture();
  EXPECT_EQ(Row(notice, 12), std::string(9, ' ') +
                                 "NO ZORNIB DATA FILES FOUND - TERMINATING UPDATE" +
                                 std::string(24, ' '))
      << notice.Text();
  EXPECT_EQ(Row(notice, 14).substr(9, 50), "YOU MUST RUN THIS PROGRAM FROM THE DIRECTORY WHERE");
  EXPECT_EQ(Row(notice, 16).substr(9, 34), "YOUR ZORNIB DATA FILES ARE LOCATED");
  EXPECT_EQ(data.Names(), (std::set<std::string>{"NOTES.TXT", "OLD.LG", "LGD"}));
}

TEST(ProgramScreens, OneFileProgressLineAndClosingBlock) {
  DataDirectory data;
  data.WriteOldFile("A.LGD", 3);
  TmuxSession session(ProgramIn(data));
  WaitForIntro(session);
  session.SendText("x");
  WaitForWindow(session);
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
  ASSERT_TRUE(session.WaitUntil(
      [](const PaneScreen& s) { return s.RowText(9).find("PRESS") != std::string::npos; }));
  PaneScreen done = session.Capture();
  ExpectTextAt(done, 4, 1, "A.LGD  UPDATED", 0x4F);
  EXPECT_EQ(Cell(done, 4, 15).background, 0) << "only the printed characters are red";
  EXPECT_EQ(Row(done, 5).find_first_not_of(' '), std::string::npos);
  ExpectTextAt(done, 6, 1, "ALL ZORNIB DATA FILES HAVE BEEN UPDATED", 0x1F);
  ExpectTextAt(done, 8, 1, "THANKS FOR USING ZORNIB!!   Vuz Orp     ", 0x1F);
  ExpectTextAt(done, 10, 1, "                     PRESS ANY KEY ", 0x1F);
  PaneCursor cursor = session.Cursor();
  EXPECT_EQ(cursor.row, 10);  // row 11, 1-based
  EXPECT_EQ(cursor.column, 0);
  EXPECT_EQ(data.Size("A.LGD"), 3u * NewLength);
  EXPECT_TRUE(session.Running()) << "the closing screen waits for a key";

  session.SendKeys({"F5"});  // a function key ends the wait too
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(AllBlank(session.Capture())) << session.Capture().Text();
  EXPECT_EQ(data.Names(), std::set<std::string>{"A.LGD"});
}

TEST(ProgramScreens, TwentyFiveFilesScrollWithRedAndBlueBars) {
  DataDirectory data;
  for (int i = 1; i <= 25; ++i) data.WriteOldFile("F" + std::to_string(i) + ".LGD", 1);
  std::vector<std::string> order = data.DirectoryOrder();
  ASSERT_EQ(order.size(), 25u);
  TmuxSession session(ProgramIn(data));
  ConfirmTheUpdate(session);
  ASSERT_TRUE(session.WaitUntil([](const PaneScreen& s) {
    return s.RowText(22).find("PRESS ANY KEY") != std::string::npos;
  })) << session.Capture().Text();
  PaneScreen done = session.Capture();
  // 31 lines from row 4 scroll the screen 11 times: file i ends on row i - 8.
  for (int i = 9; i <= 25; ++i) {
    int row = i - 8;
    ExpectTextAt(done, row, 1, order[i - 1] + "  UPDATED", 0x4F);
    int barFrom = static_cast<int>(order[i - 1].size()) + 10;
    // Files 22 to 25 were printed on rows that scrolling filled red: a full-width bar.
    int expectedBackground = i >= 22 ? 4 : 0;
    for (int column = barFrom; column <= 80; ++column)
      ASSERT_EQ(Cell(done, row, column).background, expectedBackground)
          << "file " << i << " column " << column << "\n"
          << done.Text();
  }
  // The empty first closing line sits on the last red bar; the rest on blue bars.
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(Cell(done, 18, column).background, 4) << column;
    for (int row = 19; row <= 24; ++row) ASSERT_EQ(Cell(done, row, column).background, 1) << row;
  }
  ExpectTextAt(done, 19, 1, "ALL ZORNIB DATA FILES HAVE BEEN UPDATED", 0x1F);
  ExpectTextAt(done, 23, 1, "                     PRESS ANY KEY ", 0x1F);
  EXPECT_EQ(session.Cursor().row, 23);
  for (const std::string& name : order) EXPECT_EQ(data.Size(name), 1u * NewLength) << name;
}

TEST(ProgramScreens, NamesKeepTheirLetterCaseAndConvertedFilesAreSkipped) {
  DataDirectory data;
  data.WriteOldFile("lower.lgd", 2);
  data.WriteOldFile("Mixed.Lgd", 4);
  // 19188 bytes is a whole number of records in both layouts.
  data.WriteOldFile("BOTH.LGD", 19188 / OldLength);
  for (int run = 1; run <= 2; ++run) {
    // The order the run lists them in, read before it: replacing a file may move its entry.
    const std::vector<std::string> order = data.DirectoryOrder();
    TmuxSession session(ProgramIn(data));
    ConfirmTheUpdate(session);
    ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
    ASSERT_TRUE(session.WaitUntil([](const PaneScreen& s) {
      return s.RowText(11).find("PRESS ANY KEY") != std::string::npos;
    })) << session.Capture().Text();
    PaneScreen done = session.Capture();
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::string result = run == 1 ? "  UPDATED" : "  ALREADY UPDATED - SKIPPED";
      ExpectTextAt(done, 4 + static_cast<int>(i), 1, order[i] + result, 0x4F);
    }
    session.SendText("z");
    ASSERT_EQ(session.WaitForExit().value_or(-1), 0);
    EXPECT_EQ(data.Size("lower.lgd"), 2u * NewLength);
    EXPECT_EQ(data.Size("Mixed.Lgd"), 4u * NewLength);
    EXPECT_EQ(data.Size("BOTH.LGD"), 19188u / OldLength * NewLength);
    EXPECT_EQ(data.Names(), (std::set<std::string>{"lower.lgd", "Mixed.Lgd", "BOTH.LGD"}));
  }
}

// Every entry that matches *.LGD is listed in its place in the directory order: the data files
// as updated, the others with why they were passed over.
TEST(ProgramScreens, LookAlikesAreListedInTheirPlaceWithWhyTheyWereSkipped) {
  DataDirectory data;
  DataDirectory linkTargets;
  data.WriteOldFile("A.LGD", 2);
  data.WriteOldFile("lower.lgd", 1);
  data.WriteOldFile("NOTES.TXT", 1);
  std::map<std::string, std::string> lines = {{"A.LGD", "  UPDATED"}, {"lower.lgd", "  UPDATED"}};
  int holdingData = 0;  // the look-alikes that hold (or lead to) data in the old layout
  for (const LookAlike& entry : LookAlikes) {
    const std::string why =
        MakeLookAlike(data.path, linkTargets.path, entry, std::string(3 * OldLength, 'o'));
    if (why.empty()) {
      lines[entry.name] = entry.line;
      if (LookAlikeHoldsData(entry)) ++holdingData;
    } else {
      std::printf("no %s here: %s\n", entry.name.c_str(), why.c_str());
    }
  }
  std::vector<std::string> order;
  for (const std::string& name : data.DirectoryOrder()) {
    if (lines.count(name) != 0) order.push_back(name);
  }
  ASSERT_EQ(order.size(), lines.size());
  ASSERT_LE(order.size(), 21u) << "the listing must fit the screen for this test";

  TmuxSession session(ProgramIn(data));
  ConfirmTheUpdate(session);
  ASSERT_TRUE(WaitForClosingBlock(session, order.size())) << session.Capture().Text();
  PaneScreen done = session.Capture();
  for (std::size_t i = 0; i < order.size(); ++i) {
    ExpectTextAt(done, 4 + static_cast<int>(i), 1, order[i] + lines[order[i]], 0x4F);
  }
  // The look-alikes holding old data are not in the new layout: the run counts them, and ends
  // with 1. The directory, the FIFO, the socket and the device hold no data: they need nothing.
  ExpectTextAt(
      done, ClosingPressRow(order.size()) - 4, 1,
      std::to_string(holdingData) + " FILES WERE LEFT ALONE - znupdat --check TELLS WHICH AND WHY",
      0x1F);
  session.SendText("z");
  ASSERT_EQ(session.WaitForExit().value_or(-1), 1);
  EXPECT_EQ(data.Size("A.LGD"), 2u * NewLength);
  EXPECT_EQ(data.Size("lower.lgd"), 1u * NewLength);
  EXPECT_EQ(data.Size("LONGNAME12.LGD"), 3u * OldLength);
  EXPECT_EQ(data.Size("NOTES.TXT"), 1u * OldLength);
}

// A name is shown as its bytes' glyphs, whatever bytes it holds: one holding a terminal reset
// (ESC c), a line feed or a tab moves nothing on the screen and sends nothing to the terminal.
TEST(ProgramScreens, NamesWithControlBytesShowAsTheirGlyphs) {
  DataDirectory data;
  data.WriteOldFile("A.LGD", 2);
  struct Shown {
    std::string name;
    std::string glyphs;  // UTF-8, as the pane shows them
  };
  const std::vector<Shown> names = {
      {"E\x1b"
       "c.LGD",
       "E\u2190c.LGD"},
      {"N\nL.LGD", "N\u25d9L.LGD"},
      {"T\tB.lgd", "T\u25cbB.lgd"},
  };
  std::map<std::string, std::string> rows = {{"A.LGD", "A.LGD  UPDATED"}};
  for (const Shown& shown : names) {
    std::ofstream(data.path / shown.name) << "not a data file";
    rows[shown.name] = shown.glyphs + "  NOT A DOS FILE NAME - SKIPPED";
  }
  const std::vector<std::string> order = data.DirectoryOrder();
  ASSERT_EQ(order.size(), rows.size());

  TmuxSession session(ProgramIn(data));
  ConfirmTheUpdate(session);
  ASSERT_TRUE(WaitForClosingBlock(session, order.size())) << session.Capture().Text();
  PaneScreen done = session.Capture();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string row = Row(done, 4 + static_cast<int>(i));
    EXPECT_EQ(row.substr(0, rows[order[i]].size()), rows[order[i]]) << done.Text();
    EXPECT_EQ(row.find_first_not_of(' ', rows[order[i]].size()), std::string::npos) << row;
  }
  ExpectTextAt(
      done, ClosingPressRow(order.size()) - 4, 1,
      std::to_string(names.size()) + " FILES WERE LEFT ALONE - znupdat --check TELLS WHICH AND WHY",
      0x1F);
  session.SendText("z");
  ASSERT_EQ(session.WaitForExit().value_or(-1), 1);
  EXPECT_EQ(data.Size("A.LGD"), 2u * NewLength);
  for (const Shown& shown : names) EXPECT_EQ(data.Size(shown.name), 15u) << shown.glyphs;
}

TEST(ProgramScreens, FatalErrorMidRunReportsAtTheCursorAndWaitsForAKey) {
  DataDirectory data;
  for (const char* name : {"A.LGD", "B.LGD", "C.LGD", "D.LGD"}) data.WriteOldFile(name, 2);
  std::vector<std::string> order = data.DirectoryOrder();
  // The third file in listing order is read-only: replacing it must fail.
  chmod((data.path / order[2]).c_str(), 0444);
  TmuxSession session(ProgramIn(data));
  ConfirmTheUpdate(session);
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system")) << session.Capture().Text();
  PaneScreen report = session.Capture();
  ExpectTextAt(report, 4, 1, order[0] + "  UPDATED", 0x4F);
  ExpectTextAt(report, 5, 1, order[1] + "  UPDATED", 0x4F);
  // The report starts at the cursor (row 6) with a line end.
  EXPECT_EQ(Row(report, 6).find_first_not_of(' '), std::string::npos) << report.Text();
  EXPECT_EQ(Row(report, 7).rfind("Error 75 occurred in module ZNUPDAT  at address ", 0), 0u)
      << report.Text();
  EXPECT_EQ(Row(report, 9).rfind("Hit any key to return to system", 0), 0u) << report.Text();
  EXPECT_TRUE(session.Running());
  // Keys typed before the report's short pause has passed are discarded; this one answers it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  session.SendText("q");
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 75);
  EXPECT_EQ(data.Size(order[0]), 2u * NewLength);
  EXPECT_EQ(data.Size(order[1]), 2u * NewLength);
  EXPECT_EQ(data.Size(order[2]), 2u * OldLength);
  EXPECT_EQ(data.Size(order[3]), 2u * OldLength);
  // The last screen stays on the terminal after the end.
  EXPECT_TRUE(session.Capture().Contains("Error 75 occurred")) << session.Capture().Text();
}
