// Data files shared with other programs and other users: a logbook program that still has its
// file open (writing a record every 50 ms), and another user's file in a shared directory. Such
// a file is left alone, every byte anyone wrote to it stays, the run goes on with the next
// file, the screen says why, and the check says so beforehand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/program_keys.h"
#include "support/reachable_binary.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

// A logbook program: a process that opens the data file for appending (at once or after a
// delay) and writes one record every 50 ms until it has written `records`, then exits. Run as
// `user` when it is >= 0.
struct LogbookWriter {
  pid_t pid = -1;

  LogbookWriter(const std::string& path, const std::string& record, int records,
                std::chrono::milliseconds openAfter, int ready, int user = -1, int group = -1) {
    pid = fork();
    if (pid != 0) return;
    // Dumpable again after the change of user, as a program the user starts is: its open files
    // are the user's to look at.
    if (user >= 0 && (setgid(static_cast<gid_t>(group)) != 0 ||
                      setuid(static_cast<uid_t>(user)) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)) {
      _exit(5);
    }
    std::this_thread::sleep_for(openAfter);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (ready >= 0) {
      [[maybe_unused]] ssize_t told = write(ready, "o", 1);
    }
    if (fd < 0) _exit(2);
    for (int i = 0; i < records; ++i) {
      if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) _exit(3);
      std::this_thread::sleep_for(50ms);
    }
    _exit(close(fd) == 0 ? 0 : 4);
  }

  // True when it wrote every record.
  bool Finished() {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { random_.seed(TestSeed()); }

  std::string PathOf(const std::string& name) const { return directory_.path() + "/" + name; }

  // Data files A.LGD, B.LGD, C.LGD ... of the given lengths, written afresh.
  std::vector<std::string> MakeDataFiles(const std::vector<std::size_t>& lengths) {
    std::vector<std::string> names;
    old_.clear();
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      names.push_back(std::string(1, static_cast<char>('A' + i)) + ".LGD");
      old_.push_back(RandomOldLayoutBytes(lengths[i], random_));
      WriteFileBytes(PathOf(names.back()), old_.back());
    }
    return names;
  }

  std::string Record(char fill) const { return std::string(OldRecordBytes, fill); }

  std::mt19937 random_;
  TemporaryDirectory directory_{"znu-shared"};
  std::vector<std::string> old_;
};

// The logbook program has B.LGD open and writes on through the whole run: B is left alone and
// holds every record it wrote; A and C are converted; the check said so before.
TEST_F(SharedFilesTest, AFileTheLogbookProgramHasOpenIsLeftAloneWithEveryWrite) {
  std::vector<std::string> names = MakeDataFiles({117 * 40, 117 * 30 + 60, 117 * 20});
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const int records = 30;  // 1.5 s of writing
  LogbookWriter writer(PathOf(names[1]), Record('W'), records, 0ms, ready[1]);
  char opened = 0;
  ASSERT_EQ(read(ready[0], &opened, 1), 1);

  HeadlessOptions check = ProgramIn(directory_.path());
  check.keys.clear();
  check.arguments = {"--check"};
  HeadlessEnd checked = RunHeadless(check);
  EXPECT_NE(checked.output.find(
                "B.LGD         old format, in use by another program: a run leaves it alone"),
            std::string::npos)
      << DescribeEnd(checked);

  HeadlessEnd end = RunHeadless(ProgramIn(directory_.path()));
  // A file left alone: the run ends with 1, as the check right after it would.
  EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  ASSERT_TRUE(writer.Finished());
  std::string expected = old_[1];
  for (int i = 0; i < records; ++i) expected += Record('W');
  EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == expected) << "every write is in the file";
  EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == ReferenceConversion(old_[0]));
  EXPECT_TRUE(ReadFileBytes(PathOf(names[2])) == ReferenceConversion(old_[2]));
  EXPECT_EQ(DirectoryNames(directory_.path()), names) << "no scratch file left";
  close(ready[0]);
  close(ready[1]);
}

// The logbook program opens the file while it is being converted (a large file, so the
// opening lands during the conversion): the conversion is given up at once, the program is not
// kept waiting, and every record it writes is in the file under its name.
TEST_F(SharedFilesTest, AFileOpenedDuringItsConversionIsLeftAloneWithEveryWrite) {
  std::vector<std::string> names = MakeDataFiles({117 * 400000, 117 * 30});
  const int records = 10;
  struct stat data {};
  ASSERT_EQ(stat(PathOf(names[0]).c_str(), &data), 0);
  HeadlessRun run = StartHeadless(ProgramIn(directory_.path()));
  // The scratch file is there: the conversion of A.LGD has begun. The run is held there until
  // the logbook program has opened the file or waits for the run's lease to go.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  struct stat scratch {};
  while (stat(PathOf("VUZ.TMP").c_str(), &scratch) != 0) {
    ASSERT_TRUE(HeadlessRunning(run) && std::chrono::steady_clock::now() < deadline);
  }
  ASSERT_TRUE(StopProcess(run.pid));
  struct stat held {};
  ASSERT_TRUE(stat(PathOf("VUZ.TMP").c_str(), &scratch) == 0 &&
              stat(PathOf(names[0]).c_str(), &held) == 0 && held.st_ino == data.st_ino)
      << "the conversion of A.LGD was over before the run was held";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const auto opening = std::chrono::steady_clock::now();
  LogbookWriter writer(PathOf(names[0]), Record('N'), records, 0ms, ready[1]);
  pollfd opened{ready[0], POLLIN, 0};
  while (poll(&opened, 1, 5) == 0 && !WaitForLeaseBreaking(data.st_ino, 0ms)) {
    ASSERT_LT(std::chrono::steady_clock::now(), opening + 20s) << "the opening never came";
  }
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, 60s);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(writer.Finished());
  EXPECT_LT(std::chrono::steady_clock::now() - opening, 5s) << "the opening was not held up";
  // A file left alone: the run ends with 1, as the check right after it would.
  EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  std::string expected = old_[0];
  for (int i = 0; i < records; ++i) expected += Record('N');
  EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == expected) << "every write is in the file";
  EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == ReferenceConversion(old_[1]));
  EXPECT_EQ(DirectoryNames(directory_.path()), names) << "no scratch file left";
}

// In a directory shared by two users, a run by one of them (through setpriv, on a real
// terminal) leaves the other's files alone and says why on their lines, one it may read and
// one it may not (which stops nothing); the file it shares in use by the logbook program is
// left alone too; its own files are converted. The check, run by the same user, says it all
// beforehand.
TEST_F(SharedFilesTest, TheScreenSaysWhichFilesWereLeftAloneAndWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
  ASSERT_EQ(chmod(directory_.path().c_str(), 01777), 0);
  std::vector<std::string> names =
      MakeDataFiles({117 * 10, 117 * 12, 117 * 14, 117 * 16, 117 * 18});
  const std::string nobody = std::to_string(NobodyUserId());
  const std::string nogroup = std::to_string(NobodyGroupId());
  for (const std::string& name : names) {
    ASSERT_EQ(chown(PathOf(name).c_str(), NobodyUserId(), NobodyGroupId()), 0);
    ASSERT_EQ(chmod(PathOf(name).c_str(), 0666), 0);
  }
  ASSERT_EQ(chown(PathOf(names[1]).c_str(), 0, 0), 0);  // root's own logbook
  ASSERT_EQ(chown(PathOf(names[4]).c_str(), 0, 0), 0);  // and one nobody may not read
  ASSERT_EQ(chmod(PathOf(names[4]).c_str(), 0600), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The logbook program is nobody's own, so that nobody's check may see it at work.
  LogbookWriter writer(PathOf(names[2]), Record('L'), 60, 0ms, ready[1], NobodyUserId(),
                       NobodyGroupId());
  char opened = 0;
  ASSERT_EQ(read(ready[0], &opened, 1), 1);
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=" + nobody, "--regid=" + nogroup,
                                             "--clear-groups"};

  HeadlessOptions check = ProgramIn(directory_.path());
  check.keys.clear();
  check.arguments = {"--check"};
  check.userId = NobodyUserId();
  check.groupId = NobodyGroupId();
  HeadlessEnd checked = RunHeadless(check);
  EXPECT_NE(
      checked.output.find("B.LGD         old format, owned by another user: a run leaves it alone"),
      std::string::npos)
      << DescribeEnd(checked);
  EXPECT_NE(checked.output.find(
                "C.LGD         old format, in use by another program: a run leaves it alone"),
            std::string::npos)
      << DescribeEnd(checked);
  EXPECT_NE(checked.output.find("E.LGD         owned by another user: a run leaves it alone"),
            std::string::npos)
      << DescribeEnd(checked);
  EXPECT_EQ(checked.status, 1) << DescribeEnd(checked);

  // The order the run lists them in, read before it: replacing a file may move its entry (a
  // tmpfs lists a replaced file first).
  const std::vector<std::string> order = ListingOrder(directory_.path());
  TmuxOptions options;
  options.command = asNobody;
  options.command.push_back(ReachableByAnyUser(ZNUPDAT_BINARY));
  options.workingDirectory = directory_.path();
  TmuxSession session(options);
  ASSERT_NO_FATAL_FAILURE(ConfirmTheUpdate(session));
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
  PaneScreen done = session.Capture();
  const std::map<std::string, std::string> lines = {
      {"A.LGD", "  UPDATED"},
      {"B.LGD", "  OWNED BY ANOTHER USER - LEFT ALONE"},
      {"C.LGD", "  IN USE BY ANOTHER PROGRAM - LEFT ALONE"},
      {"D.LGD", "  UPDATED"},
      {"E.LGD", "  OWNED BY ANOTHER USER - LEFT ALONE"}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string expected = order[i] + lines.at(order[i]);
    EXPECT_EQ(done.RowText(3 + static_cast<int>(i)).substr(0, expected.size()), expected)
        << done.Text();
  }
  EXPECT_NE(done.Text().find("LEFT ALONE - znupdat --check TELLS WHICH AND WHY"), std::string::npos)
      << done.Text();
  session.SendText("z");
  EXPECT_EQ(session.WaitForExit().value_or(-1), 1);
  ASSERT_TRUE(writer.Finished());
  EXPECT_TRUE(ReadFileBytes(PathOf(names[0])) == ReferenceConversion(old_[0]));
  EXPECT_TRUE(ReadFileBytes(PathOf(names[1])) == old_[1]);
  EXPECT_TRUE(ReadFileBytes(PathOf(names[2])) == old_[2] + std::string(60 * 117, 'L'));
  EXPECT_TRUE(ReadFileBytes(PathOf(names[3])) == ReferenceConversion(old_[3]));
  EXPECT_TRUE(ReadFileBytes(PathOf(names[4])) == old_[4]);
  EXPECT_EQ(DirectoryNames(directory_.path()), names) << "no scratch file left";
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
