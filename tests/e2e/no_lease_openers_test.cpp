// Other programs' openings of a data file that no lease can be had on (another user's file, the
// runner root without CAP_LEASE): one that holds it from before the run, one that opens it
// while it is converted and holds it, one that only opens it for reading and closes it again.
// A holder is seen, and the file is left alone with every byte written to it afterwards through
// the descriptor still held, which a replacement would have cut off; a reader gone again
// changes nothing and the file is converted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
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

enum class Opening {
  None,                 // nobody opens the file
  HeldFromBefore,       // opened before the run, held through it
  HeldFromDuring,       // opened during the conversion, held through the replacement
  ReadDuringAndClosed,  // opened for reading during the conversion and closed at once
};

// Another program: it opens the file when told (the first byte on `go`) and, unless it only
// reads, writes `records` records through the same descriptor when told again, then exits.
struct OtherProgram {
  pid_t pid = -1;
  int go = -1;

  OtherProgram(const std::string& path, bool onlyReads, const std::string& record, int records) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(pipeEnds[1]);
      char byte = 0;
      if (read(pipeEnds[0], &byte, 1) != 1) _exit(2);
      const int fd = open(path.c_str(), onlyReads ? O_RDONLY : (O_WRONLY | O_APPEND));
      if (fd < 0) _exit(3);
      if (onlyReads) _exit(close(fd) == 0 ? 0 : 4);
      if (read(pipeEnds[0], &byte, 1) != 1) _exit(5);
      for (int i = 0; i < records; ++i) {
        if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
          _exit(6);
        }
      }
      _exit(close(fd) == 0 ? 0 : 7);
    }
    close(pipeEnds[0]);
    go = pipeEnds[1];
  }
  bool Tell() { return write(go, "g", 1) == 1; }
  bool Finished() {
    close(go);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class NoLeaseOpenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    if (!Quietly("command -v setpriv")) GTEST_SKIP() << "setpriv is not installed";
  }
  TemporaryDirectory directory_{"znu-no-lease"};
};

TEST_F(NoLeaseOpenersTest, EveryOpeningIsSeenAndTheFileKeepsEveryLaterWrite) {
  std::mt19937 random(TestSeed());
  const std::string path = directory_ / "DATA.LGD";
  // Large enough that the conversion is still under way when the run is stopped.
  const std::string old = RandomOldLayoutBytes(117 * 400000, random);
  const std::string record(117, 'W');
  const int records = 5;
  const struct {
    const char* what;
    Opening opening;
    bool converted;
  } cases[] = {
      {"nobody opens it: converted", Opening::None, true},
      {"held open from before the run", Opening::HeldFromBefore, false},
      {"opened during the conversion and held", Opening::HeldFromDuring, false},
      {"opened for reading during the conversion and closed again", Opening::ReadDuringAndClosed,
       true},
  };
  HeadlessOptions program = ProgramIn(directory_.path());
  program.binary = "/usr/bin/setpriv";
  program.arguments = {"--bounding-set=-lease", ZNUPDAT_BINARY};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, old);
    ASSERT_EQ(chown(path.c_str(), NobodyUserId(), NobodyGroupId()), 0);
    const bool onlyReads = c.opening == Opening::ReadDuringAndClosed;
    const bool writes =
        c.opening == Opening::HeldFromBefore || c.opening == Opening::HeldFromDuring;
    std::optional<OtherProgram> other;
    if (c.opening != Opening::None) {
      other.emplace(path, onlyReads, record, records);
      ASSERT_GT(other->pid, 0);
    }
    if (c.opening == Opening::HeldFromBefore) {
      ASSERT_TRUE(other->Tell());
    }

    HeadlessRun run = StartHeadless(program);
    if (c.opening == Opening::HeldFromDuring || c.opening == Opening::ReadDuringAndClosed) {
      // The scratch file is there and the names are not exchanged yet: the watch is on and the
      // conversion under way. The run waits while the other program opens the file.
      struct stat scratch {};
      while (stat((directory_ / "VUZ.TMP").c_str(), &scratch) != 0) {
        ASSERT_TRUE(HeadlessRunning(run)) << DescribeEnd(WaitHeadless(run, 1s));
      }
      ASSERT_TRUE(StopProcess(run.pid));
      struct stat data {};
      ASSERT_EQ(stat(path.c_str(), &data), 0);
      ASSERT_EQ(data.st_size, static_cast<off_t>(old.size())) << "stopped before the exchange";
      ASSERT_TRUE(other->Tell());
      if (onlyReads) {
        ASSERT_TRUE(other->Finished());
      }
      kill(run.pid, SIGCONT);
    }
    HeadlessEnd end = WaitHeadless(run, 60s);
    // What the other program writes after the run, through the descriptor it holds.
    if (writes) {
      ASSERT_TRUE(other->Tell());
      ASSERT_TRUE(other->Finished());
    }

    std::string expected = c.converted ? ReferenceConversion(old) : old;
    if (writes) {
      for (int i = 0; i < records; ++i) expected += record;
    }
    EXPECT_TRUE(end.exited && end.status == (c.converted ? 0 : 1)) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(path) == expected) << "every write is in the file";
    EXPECT_EQ(DirectoryNames(directory_.path()), std::vector<std::string>{"DATA.LGD"})
        << "no scratch file left";
  }
}

}  // namespace
