// Ctrl+Z in the middle of a large file and fg at the shell, or a resize of the terminal then:
// the screen is back at once, while that file is still converting, not only once it is done
// (then its line would come with it).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"
#include "support/files.h"
#include "support/temporary_directory.h"

namespace {

// Two small files, the second in the listing made large in place (so that the names keep
// their places): the first one's line is on the screen while the large one converts. Gives the
// listing order, each file's line once it is converted, and the scratch file's path.
struct SmallThenLargeFiles {
  std::vector<std::string> order;
  std::string firstLine, largeLine;
  std::string scratch;
};
SmallThenLargeFiles SmallThenLarge(const DataFiles& files) {
  SmallThenLargeFiles made;
  made.order = ListingOrder(files.Path());
  const std::vector<std::string>& order = made.order;
  EXPECT_EQ(order.size(), 2u);
  if (order.size() != 2u) return made;
  std::mt19937 random(30);
  std::ofstream large(files.Path() + "/" + order[1], std::ios::binary | std::ios::app);
  const std::string more = RandomOldLayoutBytes(600000 * 117, random);
  large.write(more.data(), static_cast<std::streamsize>(more.size()));
  large.close();
  EXPECT_EQ(ListingOrder(files.Path()), order);
  made.firstLine = order[0] + "  UPDATED";
  made.largeLine = order[1] + "  UPDATED";
  made.scratch = files.Path() + "/VUZ.TMP";
  return made;
}

TEST(SuspendRedraw, FgDuringALargeFileShowsTheScreenAtOnce) {
  DataFiles files({{"A.LGD", 2}, {"B.LGD", 2}});
  const SmallThenLargeFiles listed = SmallThenLarge(files);
  ASSERT_EQ(listed.order.size(), 2u);

  TmuxSession session(InteractiveShellIn(files));
  ASSERT_NO_FATAL_FAILURE(StartTheProgramFromTheShell(session));
  ConfirmTheUpdate(session);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool largeUnderWay = false;
  while (!largeUnderWay && std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    largeUnderWay = std::filesystem::file_size(listed.scratch, error) > 1000000 && !error;
  }
  SendBytes(session, "\x1a");
  ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().Text();
  if (!FileExists(listed.scratch)) GTEST_SKIP() << "the large file was done before Ctrl+Z";
  session.SendText("fg");
  session.SendKeys({"Enter"});
  PaneScreen shown;
  const bool back = session.WaitUntil(
      [&](const PaneScreen& screen) {
        shown = screen;
        return screen.Contains(listed.firstLine);
      },
      std::chrono::seconds(1));
  EXPECT_TRUE(back) << shown.Text();
  // In its colours: bright white on red.
  for (int row = 0; row < PaneScreen::Rows; ++row) {
    if (shown.RowText(row).rfind(listed.firstLine, 0) == 0) {
      EXPECT_EQ(shown.At(row, 0).Attribute(), 0x4F) << row;
    }
  }
  // The first screen seen after fg is the one of the large file under way.
  EXPECT_FALSE(shown.Contains(listed.largeLine)) << "drawn only once the file was done\n"
                                                 << shown.Text();
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ", std::chrono::seconds(60)))
      << session.Capture().Text();
  EXPECT_TRUE(session.Capture().Contains(listed.largeLine)) << session.Capture().Text();
  session.SendKeys({"z"});
  ASSERT_TRUE(session.WaitForText("shell$")) << session.Capture().Text();
}

constexpr char TooSmall[] = "Please enlarge the window to 80 x 25 - the keys still work";

// The row of the pane that begins with the text; -1 when none does.
int RowBeginningWith(const PaneScreen& screen, const std::string& text) {
  for (int row = 0; row < PaneScreen::Rows; ++row)
    if (screen.RowText(row).rfind(text, 0) == 0) return row;
  return -1;
}

// The terminal shrunk while a large file converts: the screen is drawn for the new size at once,
// not when the file's line comes. Everything the program sends to the pane is kept (tmux's
// pipe-pane) and read in order: the line asking for a larger window must come after the resize
// and before the large file's line. Drawn only with that line, it would come after it, as the
// rows are sent from the top and it stands on the last. The program is held while the pane is
// resized, and let go once the resize's signal is pending for it, so the file is still under
// way when the signal is handled.
TEST(SuspendRedraw, ResizeDuringALargeFileDrawsTheScreenAtOnce) {
  constexpr int Attempts = 3;
  for (int attempt = 1; attempt <= Attempts; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    DataFiles files({{"A.LGD", 2}, {"B.LGD", 2}});
    const SmallThenLargeFiles listed = SmallThenLarge(files);
    ASSERT_EQ(listed.order.size(), 2u);
    const TemporaryDirectory records("znu-pane-output");
    const std::string sent = records.path() + "/sent";
    TmuxOptions options = ProgramIn(files);
    // Run by the pane's shell: tmux would let its own stopped child go on at once.
    options.command = {"'" + std::string(ZNUPDAT_BINARY) + "'; echo ended $?; sleep 60"};
    TmuxSession session(options);
    session.Tmux({"pipe-pane", "-o", "cat >> '" + sent + "'"});
    const int pid = ConfirmTheUpdateOfProgram(session);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(session.WaitForText(listed.firstLine)) << session.Capture().Text();
    const int firstRow = RowBeginningWith(session.Capture(), listed.firstLine);
    // The large file done before it could be held: again.
    if (!StopWhileALargeFileConverts(pid, listed.scratch)) continue;
    // What was sent before the resize: all of it in the record once the record holds the
    // first file's name and has stayed as it is for a while.
    std::string earlier = ReadFileIfAny(sent);
    for (int waits = 0; waits < 500 && earlier.find(listed.order[0]) == std::string::npos;
         ++waits) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      earlier = ReadFileIfAny(sent);
    }
    ASSERT_NE(earlier.find(listed.order[0]), std::string::npos) << "tmux kept nothing of the pane";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t before = ReadFileIfAny(sent).size();

    session.Resize(80, 11);
    ASSERT_TRUE(WaitForSignalPending(pid, SIGWINCH));
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    // The pane at 80 x 11: the top rows as they were, and the request on the last.
    EXPECT_TRUE(session.WaitUntil([&](const PaneScreen& screen) {
      return screen.RowText(10).find(TooSmall) != std::string::npos &&
             RowBeginningWith(screen, listed.firstLine) == firstRow;
    })) << session.Capture().Text();
    session.Resize(80, 25);  // the closing message stands below row 11
    ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ", std::chrono::seconds(60)))
        << session.Capture().Text();
    EXPECT_TRUE(session.Capture().Contains(listed.largeLine)) << session.Capture().Text();
    session.SendKeys({"z"});
    ASSERT_TRUE(session.WaitForText("ended 0")) << session.Capture().Text();

    const std::string after = ReadFileIfAny(sent).substr(before);
    const std::size_t request = after.find(TooSmall);
    const std::size_t line = after.find(listed.order[1]);  // a name only its line shows
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(request, line) << "the screen for the new size came only with the file's line";
    return;
  }
  FAIL() << "the large file was done each time before the program could be held";
}

}  // namespace
