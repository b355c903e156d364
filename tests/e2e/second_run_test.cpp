// A second run over converted files: whatever the logbook program did to them since (a stale
// day number, a record cut short, records that no longer agree), a file in the new layout is
// never converted again; an old file beside them is. The screen says which was which. (That the
// check, the revert's check and the run agree on each file is tested with the program run in
// the test's process: tests/converter/second_run_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "e2e/guard_session.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/program_keys.h"
#include "support/short_data_files.h"
#include "support/temporary_directory.h"
#include "support/tmux_session.h"

namespace {

// Old records with printable fields and the valid date text of a sample, so that their
// conversions hold a real day number.
std::string OldRecords(std::size_t count) {
  std::string bytes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string record(OldRecordBytes, ' ');
    record.replace(0, 6, "OP" + std::to_string(1000 + r));
    record.replace(8, 8, r % 2 == 0 ? "12/31/99" : "02-29-96");
    record.replace(72, 12, "QSO NUMBER " + std::to_string(r % 10));
    bytes += record;
  }
  return bytes;
}

// Files as a second run finds them, and the line each gets on the screen.
struct FoundFile {
  std::string bytes;
  const char* line;
};

std::map<std::string, FoundFile> FilesOfASecondRun() {
  return {
      {"STALE.LGD",
       {WithStaleRecord(ReferenceConversion(OldRecords(50)), 17), "  ALREADY UPDATED - SKIPPED"}},
      {"TORN.LGD",
       {ReferenceConversion(OldRecords(20)) + std::string(100, 'T'),
        "  ALREADY UPDATED, LAST RECORD TORN - LEFT ALONE"}},
      {"DOUBT.LGD",
       {WithStaleRecord(ReferenceConversion(OldRecords(2)), 0), "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"WHOLE.LGD", {ReferenceConversion(OldRecords(30)), "  ALREADY UPDATED - SKIPPED"}},
      {"OLD.LGD", {OldRecords(7), "  UPDATED"}},
  };
}

// The program run on the screen over the files (name -> bytes, in .bytes) in a directory of the
// test's own, the update confirmed: its closing screen, and the names in the order it lists them
// (read before the run: replacing a file may move its entry; a tmpfs lists a renamed entry
// last). A key then ends it; it ends with 1, for some file is left alone.
struct ClosingScreen {
  std::vector<std::string> order;
  PaneScreen screen;
};

template <typename Files>
void RunOnTheScreen(const char* stem, const Files& files, ClosingScreen& closing) {
  const TemporaryDirectory temporary(stem);
  for (const auto& [name, file] : files) WriteFileBytes(temporary / name, file.bytes);
  closing.order = ListingOrder(temporary.path());
  TmuxSession session(ProgramInPane(temporary.path()));
  ASSERT_NO_FATAL_FAILURE(ConfirmTheUpdate(session));
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
  closing.screen = session.Capture();
  session.SendText("z");
  EXPECT_EQ(session.WaitForExit().value_or(-1), 1);
}

TEST(SecondRun, ConvertedFilesAreNeverConvertedAgain) {
  const TemporaryDirectory temporary("znu-second-run");
  const std::string& directory = temporary.path();
  std::map<std::string, std::string> before;
  for (const auto& [name, file] : FilesOfASecondRun()) before[name] = file.bytes;
  for (const auto& [name, bytes] : before) WriteFileBytes(directory + "/" + name, bytes);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(60));
    // Files are left alone on each run: the job is not done, 1 as --check would say.
    ASSERT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
    for (const auto& [name, bytes] : before) {
      std::string expected = name == "OLD.LGD" ? ReferenceConversion(bytes) : bytes;
      EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == expected) << name;
    }
    EXPECT_EQ(DirectoryNames(directory).size(), before.size()) << "no scratch file is left";
  }
}

TEST(SecondRun, TheListingSaysWhatWasLeftAlone) {
  const std::map<std::string, FoundFile> files = FilesOfASecondRun();
  ClosingScreen closing;
  ASSERT_NO_FATAL_FAILURE(RunOnTheScreen("znu-second-screen", files, closing));
  const PaneScreen& done = closing.screen;
  for (std::size_t i = 0; i < closing.order.size(); ++i) {
    // Progress lines from row 4 on, bright white on red.
    int row = 3 + static_cast<int>(i);
    std::string expected = closing.order[i] + files.at(closing.order[i]).line;
    EXPECT_EQ(done.RowText(row).substr(0, expected.size()), expected) << done.Text();
    EXPECT_EQ(done.At(row, 0).Attribute(), 0x4F) << closing.order[i];
  }
  EXPECT_TRUE(done.Contains("LEFT ALONE - znupdat --check TELLS WHICH AND WHY")) << done.Text();
}

TEST(SecondRun, TheListingOfFilesTheirBytesDecideSaysWhatTheCheckSays) {
  const std::map<std::string, ShortFile> files = ShortFiles();
  ClosingScreen closing;
  ASSERT_NO_FATAL_FAILURE(RunOnTheScreen("znu-short-screen", files, closing));
  for (std::size_t i = 0; i < closing.order.size(); ++i) {
    int row = 3 + static_cast<int>(i);
    std::string expected = closing.order[i] + files.at(closing.order[i]).listing;
    EXPECT_EQ(closing.screen.RowText(row).substr(0, expected.size()), expected)
        << closing.screen.Text();
  }
}

}  // namespace
