// Ctrl+Z in the middle of a large file and fg at the shell: the screen is back at once, while
// that file is still converting, not only once it is done (then its line would come with it).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"

namespace {

// An interactive bash in the pane, in the data directory, with job control and the prompt
// "shell$ ".
TmuxOptions InteractiveShellIn(const std::string& directory) {
  TmuxOptions options;
  options.command = {"bash", "--norc", "--noprofile", "-i"};
  options.workingDirectory = directory;
  options.environment = {"PS1=shell$ "};
  return options;
}

TEST(SuspendRedraw, FgDuringALargeFileShowsTheScreenAtOnce) {
  DataFiles files({{"A.LGD", 2}, {"B.LGD", 2}});
  const std::vector<std::string> order = ListingOrder(files.Path());
  ASSERT_EQ(order.size(), 2u);
  // The second in the listing becomes large, written in place so that the names keep their
  // places: the first one's line is on the screen while it converts.
  {
    std::mt19937 random(30);
    std::ofstream large(files.Path() + "/" + order[1], std::ios::binary | std::ios::app);
    const std::string more = RandomOldLayoutBytes(600000 * 117, random);
    large.write(more.data(), static_cast<std::streamsize>(more.size()));
  }
  ASSERT_EQ(ListingOrder(files.Path()), order);
  const std::string firstLine = order[0] + "  UPDATED";
  const std::string largeLine = order[1] + "  UPDATED";
  const std::string scratch = files.Path() + "/VUZ.TMP";

  TmuxSession session(InteractiveShellIn(files.Path()));
  ASSERT_TRUE(session.WaitForText("shell$")) << session.Capture().Text();
  session.SendText(std::string("'") + ZNUPDAT_BINARY + "'");
  session.SendKeys({"Enter"});
  ConfirmTheUpdate(session);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool largeUnderWay = false;
  while (!largeUnderWay && std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    largeUnderWay = std::filesystem::file_size(scratch, error) > 1000000 && !error;
  }
  SendBytes(session, "\x1a");
  ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().Text();
  if (!FileExists(scratch)) GTEST_SKIP() << "the large file was done before Ctrl+Z";
  session.SendText("fg");
  session.SendKeys({"Enter"});
  PaneScreen shown;
  const bool back = session.WaitUntil(
      [&](const PaneScreen& screen) {
        shown = screen;
        return screen.Contains(firstLine);
      },
      std::chrono::seconds(1));
  EXPECT_TRUE(back) << shown.Text();
  // In its colours: bright white on red.
  for (int row = 0; row < PaneScreen::Rows; ++row) {
    if (shown.RowText(row).rfind(firstLine, 0) == 0) {
      EXPECT_EQ(shown.At(row, 0).Attribute(), 0x4F) << row;
    }
  }
  // The first screen seen after fg is the one of the large file under way.
  EXPECT_FALSE(shown.Contains(largeLine)) << "drawn only once the file was done\n" << shown.Text();
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ", std::chrono::seconds(60)))
      << session.Capture().Text();
  EXPECT_TRUE(session.Capture().Contains(largeLine)) << session.Capture().Text();
  session.SendKeys({"z"});
  ASSERT_TRUE(session.WaitForText("shell$")) << session.Capture().Text();
}

}  // namespace
