// The directory changing under a running program: a second run, a data file appended to, cut,
// saved over or swapped for a link while the program works, and another user looking at the
// scratch file meanwhile. Each data file ends as its old bytes, as whatever was put in its place,
// or as its own conversion, and nothing is read through a link.
//
// The program is stopped (SIGSTOP) as soon as its scratch file appears, so that each change
// lands during the conversion, before the rename, every time.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert_file.h"
#include "support/extended_attributes.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

const std::string ScratchName = ScratchFileName;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class HeadlessChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    random_.seed(TestSeed());
    directory_ = MakeTemporaryDirectory("znu-changes");
  }
  void TearDown() override {
    for (const std::string& extra : extraDirectories_) RemoveDirectoryTree(extra);
    RemoveDirectoryTree(directory_);
  }

  // A new empty directory in place of the test's, and no old bytes remembered: for the next case.
  void StartAfresh() {
    RemoveDirectoryTree(directory_);
    directory_ = MakeTemporaryDirectory("znu-changes");
    old_.clear();
  }

  HeadlessOptions Program() const { return ProgramIn(directory_); }

  std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

  // Data files named so that they are listed in the order given.
  std::vector<std::string> MakeDataFiles(const std::vector<std::size_t>& lengths) {
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      WriteFileBytes(PathOf("F" + std::to_string(i) + ".LGD"), "");
    }
    std::vector<std::string> names = ListingOrder(directory_);
    for (std::size_t i = 0; i < names.size(); ++i) {
      old_.push_back(RandomOldLayoutBytes(lengths[i], random_));
      WriteFileBytes(PathOf(names[i]), old_.back());
    }
    return names;
  }

  // Starts the program and stops it once the scratch file of the file `converting` is there.
  // True when it stopped during that conversion: the scratch file exists and the data file's
  // name is still the inode it was before the run.
  bool StartAndStopDuringConversion(HeadlessRun& run, const std::string& converting) {
    return StartAndStopDuringConversion(run, converting, Program());
  }
  bool StartAndStopDuringConversion(HeadlessRun& run, const std::string& converting,
                                    const HeadlessOptions& program) {
    ino_t before = InodeOf(PathOf(converting));
    run = StartHeadless(program);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (InodeOf(PathOf(ScratchName)) == 0) {
      if (!HeadlessRunning(run) || std::chrono::steady_clock::now() > deadline) return false;
    }
    if (!StopProcess(run.pid)) return false;
    return InodeOf(PathOf(converting)) == before && InodeOf(PathOf(ScratchName)) != 0;
  }

  std::mt19937 random_;
  std::string directory_;
  std::vector<std::string> extraDirectories_;
  std::vector<std::string> old_;
};

// Big enough that a conversion lasts far longer than the test takes to notice its scratch file.
constexpr std::size_t LargeFile = 48u << 20;

// A second run started while the first converts a large file ends at once with 70 and touches
// nothing; the first then finishes every file.
TEST_F(HeadlessChangesTest, ASecondRunDuringAConversionEndsWith70TouchingNothing) {
  std::vector<std::string> names = MakeDataFiles({LargeFile, 117 * 50 + 70});
  HeadlessRun first;
  ASSERT_TRUE(StartAndStopDuringConversion(first, names[0])) << "first conversion not caught";
  ino_t scratch = InodeOf(PathOf(ScratchName));

  HeadlessEnd second = RunHeadless(Program());
  EXPECT_TRUE(second.exited && second.status == 70) << DescribeEnd(second);
  EXPECT_TRUE(IsReportOf(second.output, 70)) << DescribeEnd(second);
  EXPECT_EQ(InodeOf(PathOf(ScratchName)), scratch) << "the first run's scratch file is untouched";
  EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == old_[1]);
  // The check says so, with the status a run started now ends with, and reads no data file (a
  // file read during its conversion would make the first run leave it alone).
  HeadlessOptions check = Program();
  check.arguments = {"--check"};
  HeadlessEnd checked = RunHeadless(check);
  EXPECT_TRUE(checked.exited && checked.status == 70) << DescribeEnd(checked);
  EXPECT_EQ(checked.output,
            "Summary: another run is under way here: a run started now ends with error 70.\n");

  kill(first.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(first, 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(PathOf(names[i])) == ReferenceConversion(old_[i])) << names[i];
  }
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
}

// Two runs started together on many small files: one of them converts every file exactly once;
// the other ends with 70, or finds them all converted when it comes after.
TEST_F(HeadlessChangesTest, TwoRunsStartedTogetherConvertEachFileExactlyOnce) {
  std::vector<std::size_t> lengths(20);
  for (std::size_t i = 0; i < lengths.size(); ++i) lengths[i] = 117 * (30 + 7 * i) + i % 3 * 40;
  std::vector<std::string> names = MakeDataFiles(lengths);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (std::size_t i = 0; i < names.size(); ++i) WriteFileBytes(PathOf(names[i]), old_[i]);
    HeadlessRun a = StartHeadless(Program());
    HeadlessRun b = StartHeadless(Program());
    HeadlessEnd endA = WaitHeadless(a, 60s);
    HeadlessEnd endB = WaitHeadless(b, 60s);
    for (const HeadlessEnd* end : {&endA, &endB}) {
      EXPECT_TRUE(end->exited && (end->status == 0 || end->status == 70)) << DescribeEnd(*end);
      if (end->status == 70) {
        EXPECT_TRUE(IsReportOf(end->output, 70)) << DescribeEnd(*end);
      }
    }
    EXPECT_TRUE(endA.status == 0 || endB.status == 0) << "one of them ran";
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(ReadFileBytes(PathOf(names[i])) == ReferenceConversion(old_[i])) << names[i];
    }
    EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
  }
}

// A data file changed during its own conversion is left as it is and holds what the change
// put there. A change made through the file itself opens it: the run sees the opening, lets
// the changing program go on at once, leaves the file alone and goes on with the next one. A
// newer file saved over the name never opens the old one: the run ends with 70, nothing renamed
// over it.
TEST_F(HeadlessChangesTest, AFileChangedDuringItsConversionIsLeftAsItIs) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& path, const std::string& old)> change;
    int status;
  } cases[] = {
      {"records appended",
       [](const std::string& path, const std::string& old) {
         std::string more = old.substr(0, 117 * 3);
         std::ofstream(path, std::ios::binary | std::ios::app) << more;
         return old + more;
       },
       1},
      {"cut to half",
       [](const std::string& path, const std::string& old) {
         EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(old.size() / 2)), 0);
         return old.substr(0, old.size() / 2);
       },
       1},
      {"newer file saved by rename",
       [](const std::string& path, const std::string& old) {
         std::string newer = old.substr(0, 117 * 10) + "saved later";
         WriteFileBytes(path + ".SAV", newer);
         EXPECT_EQ(rename((path + ".SAV").c_str(), path.c_str()), 0);
         return newer;
       },
       70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartAfresh();
    std::vector<std::string> names = MakeDataFiles({LargeFile, 117 * 12});
    HeadlessRun run;
    ASSERT_TRUE(StartAndStopDuringConversion(run, names[0])) << "conversion not caught";
    // An opening waits while the stopped run holds the file: the change runs beside it, and
    // the run goes on once the change is done or waits for the run's lease to go.
    const std::string path = PathOf(names[0]);
    const ino_t converting = InodeOf(path);
    auto change = std::async(std::launch::async, [&] { return c.change(path, old_[0]); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (change.wait_for(5ms) != std::future_status::ready &&
           !WaitForLeaseBreaking(converting, 0ms)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the change neither ran nor waited";
    }
    kill(run.pid, SIGCONT);
    HeadlessEnd end = WaitHeadless(run, 60s);
    const auto waited = std::chrono::steady_clock::now();
    const std::string expected = change.get();
    EXPECT_LT(std::chrono::steady_clock::now() - waited, 5s) << "the change was let through";
    EXPECT_TRUE(end.exited && end.status == c.status) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == expected) << "the changed file stays";
    if (c.status == 1) {  // left alone, the run went on
      EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == ReferenceConversion(old_[1]));
    } else {
      EXPECT_TRUE(IsReportOf(end.output, c.status)) << DescribeEnd(end);
      EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == old_[1]) << "the run ended there";
    }
    EXPECT_EQ(DirectoryNames(directory_), Sorted({names[0], names[1]})) << "no scratch file left";
  }
}

// An ending signal during a conversion (SIGTERM, SIGHUP, SIGINT) ends the run with 128 + its
// number and takes the scratch file with it; the data file holds its old bytes.
TEST_F(HeadlessChangesTest, AnEndingSignalDuringAConversionRemovesTheScratchFile) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    StartAfresh();
    std::vector<std::string> names = MakeDataFiles({LargeFile, 117 * 12});
    HeadlessRun run;
    ASSERT_TRUE(StartAndStopDuringConversion(run, names[0])) << "conversion not caught";
    kill(run.pid, signalNumber);
    kill(run.pid, SIGCONT);
    HeadlessEnd end = WaitHeadless(run, 60s);
    EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == old_[0]);
    EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file left";
  }
}

// Access taken away while a file converts stays taken away: the converted file has the owner,
// group, permission bits, ACL and attributes the data file has at the moment of the
// replacement, not those of the start of its conversion. A change the runner cannot follow
// (the file given to another user while a user converts it) ends the run with 70 and leaves
// the file as it is.
TEST_F(HeadlessChangesTest, OwnerAndAccessAreThoseAtTheReplacement) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change owners";
  std::vector<std::string> names = MakeDataFiles({LargeFile});
  const std::string path = PathOf(names[0]);
  const std::string wider = PosixAccessAcl(12345, 6);
  if (setxattr(path.c_str(), "user.logbook", "open", 4, 0) != 0 ||
      setxattr(path.c_str(), "system.posix_acl_access", wider.data(), wider.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes or ACLs";
  }
  HeadlessRun run;
  ASSERT_TRUE(StartAndStopDuringConversion(run, names[0])) << "conversion not caught";
  // The other user's ACL entry goes (read only now), the attribute changes, the file is
  // given to another owner and group, and the others lose their read bit.
  const std::string narrower = PosixAccessAcl(12345, 4);
  ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", narrower.data(), narrower.size(), 0),
            0);
  ASSERT_EQ(setxattr(path.c_str(), "user.logbook", "closed", 6, 0), 0);
  ASSERT_EQ(chown(path.c_str(), NobodyUserId(), NobodyGroupId()), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat changed {};
  ASSERT_EQ(stat(path.c_str(), &changed), 0);
  const std::string acl = ExtendedAttribute(path, "system.posix_acl_access");
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(path) == ReferenceConversion(old_[0]));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, changed.st_uid);
  EXPECT_EQ(after.st_gid, changed.st_gid);
  EXPECT_EQ(after.st_mode & 07777, changed.st_mode & 07777);
  EXPECT_EQ(ExtendedAttribute(path, "system.posix_acl_access"), acl);
  EXPECT_EQ(ExtendedAttribute(path, "user.logbook"), "closed");
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file left";

  // Converted by its owner, who then loses it to root during the conversion.
  StartAfresh();
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  names = MakeDataFiles({LargeFile});
  ASSERT_EQ(chown(PathOf(names[0]).c_str(), NobodyUserId(), NobodyGroupId()), 0);
  HeadlessOptions asNobody = Program();
  asNobody.userId = NobodyUserId();
  asNobody.groupId = NobodyGroupId();
  ASSERT_TRUE(StartAndStopDuringConversion(run, names[0], asNobody)) << "conversion not caught";
  ASSERT_EQ(chown(PathOf(names[0]).c_str(), 0, 0), 0);
  kill(run.pid, SIGCONT);
  end = WaitHeadless(run, 60s);
  EXPECT_TRUE(end.exited && end.status == 70) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 70)) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == old_[0]) << "left as it is";
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file left";
}

// A listed data file swapped for a symbolic link to a file only root may read, while an earlier
// file is converted, is refused (75) and never read: no scratch file holds its content, and the
// link stays a link.
TEST_F(HeadlessChangesTest, ALinkSwappedInAfterTheListingIsRefusedAndNeverRead) {
  std::string outside = MakeTemporaryDirectory("znu-outside");
  extraDirectories_.push_back(outside);
  const std::string secret = outside + "/SECRET.LGD";
  const std::string secretBytes = RandomOldLayoutBytes(117 * 40, random_);
  WriteFileBytes(secret, secretBytes);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);

  std::vector<std::string> names = MakeDataFiles({LargeFile, 117 * 20});
  HeadlessRun run;
  ASSERT_TRUE(StartAndStopDuringConversion(run, names[0])) << "conversion not caught";
  ASSERT_EQ(unlink(PathOf(names[1]).c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), PathOf(names[1]).c_str()), 0);
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, 60s);

  EXPECT_TRUE(end.exited && end.status == 75) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == ReferenceConversion(old_[0]));
  struct stat link {};
  ASSERT_EQ(lstat(PathOf(names[1]).c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link is not replaced by a copy";
  EXPECT_TRUE(ReadFileBytes(secret) == secretBytes);
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file was made for it";
}

// Whether another user can open the file for reading or for writing.
bool OtherUserCanOpen(const std::string& path, int flags) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(NobodyGroupId()) != 0 || setuid(NobodyUserId()) != 0) {
      _exit(2);
    }
    _exit(open(path.c_str(), flags) >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The conversion of a private logbook is private all the way: another user may open the
// scratch file neither for reading nor for writing, whatever the umask, even in a directory
// open to everyone.
TEST_F(HeadlessChangesTest, TheScratchFileOfAPrivateLogbookIsClosedToOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to look as another user";
  for (mode_t mask : {022, 002}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    StartAfresh();
    ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
    std::vector<std::string> names = MakeDataFiles({LargeFile});
    ASSERT_EQ(chmod(PathOf(names[0]).c_str(), 0600), 0);
    mode_t previous = umask(mask);
    HeadlessRun run;
    bool caught = StartAndStopDuringConversion(run, names[0]);
    umask(previous);
    ASSERT_TRUE(caught) << "conversion not caught";
    struct stat scratch {};
    ASSERT_EQ(stat(PathOf(ScratchName).c_str(), &scratch), 0);
    EXPECT_EQ(scratch.st_mode & 07777, 0600u);
    EXPECT_FALSE(OtherUserCanOpen(PathOf(ScratchName), O_RDONLY));
    EXPECT_FALSE(OtherUserCanOpen(PathOf(ScratchName), O_WRONLY));
    kill(run.pid, SIGCONT);
    HeadlessEnd end = WaitHeadless(run, 60s);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == ReferenceConversion(old_[0]));
    struct stat after {};
    ASSERT_EQ(stat(PathOf(names[0]).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
  }
}

}  // namespace
