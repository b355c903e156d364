// Every ending tells the truth, in tmux: the closing block's second line says what the run did,
// the exit status is what --check answers right after the run, and a failed run says on
// standard error which file failed and why, below the report that stays on the screen.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"
#include "support/headless_run.h"

namespace {

enum class Content { Old, Converted, Empty, Doubtful };

std::string Make(Content content, std::mt19937& random) {
  switch (content) {
    case Content::Old:
      return RandomOldLayoutBytes(4 * OldRecordBytes, random);
    case Content::Converted:
      return ReferenceConversion(RandomOldLayoutBytes(6 * OldRecordBytes, random));
    case Content::Empty:
      return "";
    case Content::Doubtful: {
      // Two records in the new layout, one of them stale: neither clearly old nor new.
      std::string bytes = ReferenceConversion(RandomOldLayoutBytes(2 * OldRecordBytes, random));
      bytes[117] ^= 0x55;
      return bytes;
    }
  }
  return "";
}

int CheckStatus(const std::string& directory) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.arguments = {"--check"};
  HeadlessEnd end = RunHeadless(options);
  EXPECT_TRUE(end.exited) << DescribeEnd(end);
  return end.status;
}

struct File {
  const char* name;
  Content content;
  const char* line;  // the end of its progress line
};

// Each closing text with the files that lead to it; the run's status is the check's after it.
TEST(ClosingText, SaysWhatTheRunDidAndTheStatusIsTheChecksAnswer) {
  struct Case {
    const char* label;
    std::vector<File> files;
    const char* closing;
    int status;
  };
  const Case cases[] = {
      {"all updated",
       {{"A.LGD", Content::Old, "  UPDATED"},
        {"B.LGD", Content::Old, "  UPDATED"},
        {"EMPTY.LGD", Content::Empty, "  EMPTY - NOTHING TO UPDATE"}},
       "ALL ZORNIB DATA FILES HAVE BEEN UPDATED",
       0},
      {"nothing needed",
       {{"A.LGD", Content::Converted, "  ALREADY UPDATED - SKIPPED"},
        {"EMPTY.LGD", Content::Empty, "  EMPTY - NOTHING TO UPDATE"}},
       "NOTHING NEEDED UPDATING",
       0},
      {"some left alone",
       {{"A.LGD", Content::Old, "  UPDATED"},
        {"HALF.LGD", Content::Doubtful, "  LAYOUT NOT CLEAR - LEFT ALONE"}},
       "1 FILE WAS LEFT ALONE - znupdat --check TELLS WHICH AND WHY",
       1},
      {"left alone, nothing updated",
       {{"HALF.LGD", Content::Doubtful, "  LAYOUT NOT CLEAR - LEFT ALONE"},
        {"A.LGD", Content::Converted, "  ALREADY UPDATED - SKIPPED"}},
       "1 FILE WAS LEFT ALONE - znupdat --check TELLS WHICH AND WHY",
       1},
  };
  std::mt19937 random(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TemporaryDirectory temporary("znu-closing");
    std::map<std::string, std::string> before;
    for (const File& file : c.files) {
      before[file.name] = Make(file.content, random);
      WriteFileBytes(temporary.path() + "/" + file.name, before[file.name]);
    }
    // The order the run lists them in, read before it: replacing a file may move its entry (a
    // tmpfs lists a replaced file first).
    const std::vector<std::string> order = ListingOrder(temporary.path());
    TmuxSession session(ProgramInPane(temporary.path()));
    ConfirmTheUpdate(session);
    ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
    const PaneScreen done = session.Capture();
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::string line;
      for (const File& file : c.files)
        if (order[i] == file.name) line = order[i] + file.line;
      EXPECT_EQ(done.RowText(3 + static_cast<int>(i)).substr(0, line.size()), line) << done.Text();
    }
    // The closing block: an empty row, then its text in white on blue.
    const int closingRow = 3 + static_cast<int>(order.size()) + 1;
    EXPECT_EQ(done.RowText(closingRow).substr(0, std::string(c.closing).size()), c.closing)
        << done.Text();
    EXPECT_EQ(done.At(closingRow, 0).Attribute(), 0x1F);
    session.SendKeys({"z"});
    std::optional<int> status = session.WaitForExit();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(CheckStatus(temporary.path()), *status);
    // An empty file is left as it is.
    for (const File& file : c.files) {
      if (file.content == Content::Empty) {
        EXPECT_EQ(ReadFileBytes(temporary.path() + "/" + file.name), "");
      }
    }
  }
}

// A failed run: the report on the screen is as it always was; after the terminal is given
// back, the last line on standard error names the file and says why, with the error's number,
// which is also the exit status and the check's answer right after.
TEST(ClosingText, FailureSaysWhichFileAndWhyOnStandardError) {
  DataFiles files({{"A.LGD", 3}, {"B.LGD", 3}});
  const std::string readOnly = ListingOrder(files.Path())[1];
  ASSERT_EQ(chmod((files.Path() + "/" + readOnly).c_str(), 0444), 0);
  ShellAroundProgram run(files);
  const TmuxSession& session = run.Session();
  ConfirmTheUpdate(session);
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system")) << session.Capture().Text();
  EXPECT_TRUE(session.Capture().Contains("Error 75 occurred in module ZNUPDAT  at address "))
      << session.Capture().Text();
  EXPECT_EQ(run.Errors(), "") << "nothing on standard error while the screen is shown";
  // Keys typed during the report's first half second do not answer it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  session.SendKeys({"z"});
  std::optional<int> status = run.Status();
  ASSERT_TRUE(status.has_value()) << session.Capture().Text();
  EXPECT_EQ(*status, 75);
  EXPECT_EQ(run.Errors(), "znupdat: " + readOnly + ": the file is read-only (error 75)\n");
  EXPECT_EQ(CheckStatus(files.Path()), 75);

  // Without a terminal the same line ends the run.
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = files.Path();
  options.keys = "xyz";
  HeadlessEnd end = RunHeadless(options);
  EXPECT_TRUE(end.exited && end.status == 75) << DescribeEnd(end);
  EXPECT_EQ(end.errors, "znupdat: " + readOnly + ": the file is read-only (error 75)\n");
}

// An interrupted run without a terminal: a signal during the conversion stops it as Ctrl+C
// does, with the line on standard error and 128 + the signal's number.
TEST(ClosingText, SignalDuringAHeadlessConversionStopsItSafely) {
  DataFiles files({{"LARGE.LGD", 600000}});  // 70 MB
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = files.Path();
  options.keys = "xyz";
  HeadlessRun run = StartHeadless(options);
  const std::string scratch = files.Path() + "/VUZ.TMP";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FileExists(scratch) && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(kill(run.pid, SIGSTOP), 0);
  const bool caught = FileExists(scratch);
  kill(run.pid, SIGINT);
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, std::chrono::seconds(30));
  if (!caught) GTEST_SKIP() << "the conversion ended before the program could be stopped";
  EXPECT_TRUE(end.exited && end.status == 130) << DescribeEnd(end);
  EXPECT_EQ(end.errors,
            "znupdat: interrupted: 0 files updated, LARGE.LGD left in the old layout\n");
  files.ExpectUnchanged();
  EXPECT_EQ(CheckStatus(files.Path()), 1) << "the file is still to update";
}

// A key typed while the files convert (an impatient Enter) does not take the closing block
// away before it is seen: the block stays until a key is pressed while it is shown. The
// program is held (SIGSTOP) while the key is typed and until it waits unread in its terminal,
// so that the key surely comes during the conversion; on a machine so busy that the whole file
// was done before the hold took, the test starts afresh.
TEST(ClosingText, KeyTypedDuringTheConversionLeavesTheClosingBlockShown) {
  for (int attempt = 1;; ++attempt) {
    DataFiles files({{"SMALL.LGD", 20}, {"LARGE.LGD", 400000}});  // 47 MB
    ShellAroundProgram run(files);
    const TmuxSession& session = run.Session();
    const int pid = ConfirmTheUpdateOfProgram(session);
    ASSERT_GT(pid, 0);
    const bool caught = StopWhileALargeFileConverts(pid, files.Path() + "/VUZ.TMP");
    session.SendKeys({"Enter"});
    const bool reached = caught && WaitForKeyReaching(pid, 0);
    kill(pid, SIGCONT);
    if (!caught) {
      ASSERT_LT(attempt, 3) << "the conversion was always over before the program was held";
      continue;
    }
    ASSERT_TRUE(reached) << "the key never reached the held program's terminal";
    // The closing block comes, or the program ends without waiting for a key.
    session.WaitUntil(
        [&run](const PaneScreen& screen) {
          return screen.Contains("PRESS ANY KEY ") || run.Status(std::chrono::milliseconds(0));
        },
        std::chrono::seconds(60));
    // Still shown a while later, the program still waiting for its key.
    EXPECT_FALSE(run.Status(std::chrono::milliseconds(1500)).has_value())
        << "the typed-ahead key dismissed the closing block";
    const PaneScreen screen = session.Capture();
    EXPECT_TRUE(screen.Contains("ALL ZORNIB DATA FILES HAVE BEEN UPDATED")) << screen.Text();
    EXPECT_TRUE(screen.Contains("PRESS ANY KEY ")) << screen.Text();
    session.SendKeys({"z"});
    std::optional<int> status = run.Status();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, 0);
    files.ExpectConverted();
    EXPECT_EQ(run.LeftForTheShell(), "");
    return;
  }
}

}  // namespace
