// A directory seen through a FUSE view of it (bindfs), with the logbook program holding the data
// file open by the real path. No lease and no look at the processes can see that program from
// the view, so the content the run read is compared with the file's content when it replaces
// it: an edit made through the real path during the conversion, its modification time put back
// (as `touch -r` does, or as timestamps too coarse to show it would), is never lost. The check
// says that such a program cannot be seen there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/wrapped_lines.h"

namespace {

using namespace std::chrono_literals;

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

constexpr char HiddenOpenersNote[] =
    "a program that has a file open by another path cannot be seen on this file system: close "
    "the logbook program first";

class FuseViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE view";
    if (!Quietly("command -v bindfs")) GTEST_SKIP() << "bindfs is not installed";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    work_ = MakeTemporaryDirectory("znu-view");
    real_ = work_ + "/real";
    view_ = work_ + "/view";
    ASSERT_EQ(mkdir(real_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(view_.c_str(), 0755), 0);
    if (!Quietly("bindfs " + real_ + " " + view_)) GTEST_SKIP() << "bindfs could not mount";
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (umount2(view_.c_str(), 0) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      umount2(view_.c_str(), MNT_DETACH);
    }
    if (!work_.empty()) RemoveDirectoryTree(work_);
  }

  // The logbook program holds the data file open by the real path for the whole run, the file
  // first written as `bytes`, and edits it in place at `at` while the run converts through the
  // view, the modification time then put back: the run ends with 70 and the edit is in the file.
  // Tried again where the run ended before the edit could be made.
  void ExpectAnEditDuringTheConversionKept(const std::string& bytes, std::size_t at) {
    const std::string edit = "EDITED BY THE LOGBOOK";
    std::string edited = bytes;
    edited.replace(at, edit.size(), edit);
    const std::string data = real_ + "/LOG.LGD";
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      WriteFileBytes(data, bytes);
      // The logbook program: the file open by the real path for the whole run.
      const int logbook = open(data.c_str(), O_RDWR);
      ASSERT_GE(logbook, 0);
      struct stat before {};
      ASSERT_EQ(fstat(logbook, &before), 0);
      HeadlessRun run = StartHeadless(ProgramIn(view_));
      while (!FileExists(real_ + "/VUZ.TMP") && HeadlessRunning(run)) {
      }
      // Its edit in place, while the run converts, the modification time then put back.
      caught = HeadlessRunning(run) &&
               pwrite(logbook, edit.data(), edit.size(), static_cast<off_t>(at)) ==
                   static_cast<ssize_t>(edit.size());
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      futimens(logbook, times);
      HeadlessEnd end = WaitHeadless(run, 60s);
      close(logbook);
      if (!caught) continue;
      SCOPED_TRACE("attempt " + std::to_string(attempt));
      EXPECT_TRUE(end.exited && end.status == 70) << DescribeEnd(end);
      EXPECT_TRUE(ReadFileBytes(data) == edited) << "the edit is in the data file";
      EXPECT_EQ(DirectoryNames(real_), (std::vector<std::string>{"LOG.LGD"}));
    }
    EXPECT_TRUE(caught) << "the run ended before the edit could be made";
  }

  std::string work_, real_, view_;
  bool mounted_ = false;
};

TEST_F(FuseViewTest, AnEditByTheRealPathDuringTheConversionIsNeverLost) {
  std::mt19937 random(TestSeed());
  ExpectAnEditDuringTheConversionKept(RandomOldLayoutBytes(117 * 150000, random), 117 * 7 + 72);
}

// A converted file to which an old logbook program appended old records, through the view: the
// content read is compared before the replacement in the chunks of both its parts, so the run
// converts the appended records and the revert turns the new ones back as anywhere else, and an
// edit by the real path in the appended records during the conversion is still never lost.
TEST_F(FuseViewTest, AConvertedFileWithOldRecordsAppendedIsUpdatedAndTurnedBack) {
  std::mt19937 random(TestSeed());
  const std::string kept = ReferenceConversion(RandomOldLayoutBytes(117 * 60000, random));
  const std::string bytes = WithOldRecordsAppended(kept, RandomOldLayoutBytes(117 * 60000, random));
  const std::string appended = bytes.substr(kept.size());
  const std::string data = real_ + "/LOG.LGD";
  for (const bool revert : {false, true}) {
    SCOPED_TRACE(revert ? "--revert" : "a run");
    WriteFileBytes(data, bytes);
    HeadlessOptions options = ProgramIn(view_);
    if (revert) options.arguments = {"--revert"};
    const HeadlessEnd end = RunHeadless(options, 60s);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(data) ==
                (revert ? ReferenceRevert(kept) + appended : kept + ReferenceConversion(appended)));
    EXPECT_EQ(DirectoryNames(real_), (std::vector<std::string>{"LOG.LGD"}));
  }
  // An edit by the real path in the appended records.
  ExpectAnEditDuringTheConversionKept(bytes, kept.size() + 117 * 50000 + 72);
}

TEST_F(FuseViewTest, TheCheckSaysAProgramThatHasTheFileOpenElsewhereCannotBeSeen) {
  std::mt19937 random(TestSeed());
  WriteFileBytes(real_ + "/LOG.LGD", RandomOldLayoutBytes(117 * 3, random));
  const TemporaryDirectory local("znu-local");
  WriteFileBytes(local / "LOG.LGD", RandomOldLayoutBytes(117 * 3, random));
  for (const bool revert : {false, true}) {
    SCOPED_TRACE(revert ? "--revert --check" : "--check");
    HeadlessOptions options = ProgramIn(view_);
    options.arguments = {"--check"};
    if (revert) options.arguments.insert(options.arguments.begin(), "--revert");
    const HeadlessEnd view = RunHeadless(options);
    // Read as the lines were before they were broken to fit 80 columns.
    EXPECT_NE(JoinedLines(view.output).find(HiddenOpenersNote), std::string::npos) << view.output;
    options.directory = local.path();
    const HeadlessEnd here = RunHeadless(options);
    EXPECT_EQ(JoinedLines(here.output).find(HiddenOpenersNote), std::string::npos) << here.output;
  }
}

}  // namespace
