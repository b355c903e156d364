// An ending signal that comes after the run has taken its lock but before the conversion
// begins: while it looks for its own leftovers and lists the data files. A directory of many
// entries makes that stretch long; the program is stopped (SIGSTOP) as soon as its lock file
// appears, so that the signal lands in it every time.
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

// Starts a run and stops it the moment its lock file is there.
bool StartAndStopOnceLocked(HeadlessRun& run, const std::string& directory) {
  run = StartHeadless(ProgramIn(directory));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!Exists(directory + "/" + LockName)) {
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
  // Entries the run must read past three times (its lock's names, its leftovers, the listing).
  constexpr int Others = 20000;
  for (int i = 0; i < Others; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/F%05d.TXT", i);
    const int fd = open((directory + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    HeadlessRun run;
    ASSERT_TRUE(StartAndStopOnceLocked(run, directory)) << "the lock was not caught";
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

}  // namespace
