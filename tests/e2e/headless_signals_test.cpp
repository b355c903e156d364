// Ending signals that end the run at once, short of a kill: one that comes after the run has
// taken its lock but before the conversion begins (while it looks for its own leftovers and
// lists the data files; a directory of many entries makes that stretch long), and a second one
// during the conversion. The program is stopped (SIGSTOP) as soon as its lock file, or its
// scratch file, appears, so that the signals land there every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

const std::string LockName = "VUZ.LCK";

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Starts a run and stops it the moment the entry `name` (its lock file, its scratch file) is
// there.
bool StartAndStopOnce(HeadlessRun& run, const std::string& directory, const std::string& name) {
  run = StartHeadless(ProgramIn(directory));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!Exists(directory + "/" + name)) {
    if (!HeadlessRunning(run) || std::chrono::steady_clock::now() > deadline) return false;
  }
  return StopProcess(run.pid);
}

// The run ends as the signal says (128 + its number, "nothing was changed"), the data file is
// as it was, and the lock file is gone with the run: no lock file is left for a run that has
// ended, whatever ended it short of a kill.
TEST(HeadlessSignals, AnEndingSignalBeforeTheConversionRemovesTheLockFile) {
  const TemporaryDirectory temporary("znu-early-signal");
  const std::string& directory = temporary.path();
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 4, random);
  WriteFileBytes(directory + "/A.LGD", old);
  // Entries the run lists between taking its lock and converting, each one's status read:
  // links named like data files, which lead nowhere (and which it would pass over).
  constexpr int Others = 60000;
  for (int i = 0; i < Others; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/L%05d.LGD", i);
    ASSERT_EQ(symlink("NOWHERE", (directory + name).c_str()), 0);
  }
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    HeadlessRun run;
    ASSERT_TRUE(StartAndStopOnce(run, directory, LockName)) << "the lock was not caught";
    kill(run.pid, signalNumber);
    kill(run.pid, SIGCONT);
    HeadlessEnd end = WaitHeadless(run, 60s);
    EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << DescribeEnd(end);
    EXPECT_NE(end.errors.find("znupdat: interrupted: nothing was changed"), std::string::npos)
        << "the signal came after the listing: " << end.errors;
    EXPECT_TRUE(ReadFileBytes(directory + "/A.LGD") == old);
    EXPECT_FALSE(Exists(directory + "/" + LockName)) << "the lock file is left";
    unlink((directory + "/" + LockName).c_str());  // so that the next case stands alone
    EXPECT_EQ(DirectoryNames(directory).size(), Others + 1u);
  }
}

// During the conversion the first ending signal only asks the run to stop at a safe point; a
// second one ends it at once, from the signal handler. That end too takes the scratch file and
// the lock file with it, and the data file keeps its old bytes.
TEST(HeadlessSignals, ASecondSignalDuringTheConversionLeavesNeitherScratchNorLockFile) {
  const TemporaryDirectory temporary("znu-second-signal");
  const std::string& directory = temporary.path();
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 400000, random);  // 47 MB
  HeadlessRun run;
  // Held with its scratch file there and the data file not yet replaced; on a machine so busy
  // that the whole file was done before the hold took, the case starts afresh.
  for (int attempt = 1;; ++attempt) {
    WriteFileBytes(directory + "/BIG.LGD", old);
    struct stat data {};
    ASSERT_EQ(stat((directory + "/BIG.LGD").c_str(), &data), 0);
    const bool stopped = StartAndStopOnce(run, directory, "VUZ.TMP");
    struct stat now {};
    if (stopped && Exists(directory + "/VUZ.TMP") &&
        stat((directory + "/BIG.LGD").c_str(), &now) == 0 && now.st_ino == data.st_ino) {
      break;
    }
    if (stopped) kill(run.pid, SIGCONT);
    WaitHeadless(run, 60s);
    ASSERT_LT(attempt, 3) << "the conversion was never caught";
  }
  // Both come when it goes on, SIGINT first (the lower number): it is noted, SIGTERM ends.
  kill(run.pid, SIGTERM);
  kill(run.pid, SIGINT);
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, 60s);
  EXPECT_TRUE(end.exited && end.status == 128 + SIGTERM) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(directory + "/BIG.LGD") == old);
  EXPECT_EQ(DirectoryNames(directory), std::vector<std::string>{"BIG.LGD"})
      << "no scratch file and no lock file left";
}

}  // namespace
