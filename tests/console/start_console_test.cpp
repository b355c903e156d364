// Taking over the terminal and giving it back while ending signals arrive from outside: whatever
// the moment, the terminal is left in the modes it had and the status is 128 + the signal.
#include "console/start_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "support/pseudo_terminal.h"
#include "support/test_seed.h"

namespace {

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Reads and drops what the child draws, so that it never blocks on a full terminal, until it
// has ended; returns its wait status.
int DrainUntilEnded(int master, pid_t child) {
  char chunk[4096];
  int status = 0;
  while (waitpid(child, &status, WNOHANG) != child) {
    pollfd output{master, POLLIN, 0};
    if (poll(&output, 1, 5) > 0 && read(master, chunk, sizeof chunk) < 0) {
      waitpid(child, &status, 0);
      break;
    }
  }
  return status;
}

TEST(StartConsole, EndingSignalWhileTakingOverOrGivingBackRestoresTheTerminal) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial << " seed " << seed);
    PseudoTerminal terminal(false);  // cooked, as a shell leaves it
    ASSERT_TRUE(terminal.Opened());
    termios before{};
    ASSERT_EQ(tcgetattr(terminal.Slave(), &before), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(terminal.Master());
      close(ready[0]);
      for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(terminal.Slave(), stream);
      setenv("TERM", "xterm", 1);
      StartConsole();
      StopConsole();
      if (write(ready[1], "r", 1) != 1) _exit(97);
      // Nearly all the time goes into taking the terminal over and giving it back.
      while (true) {
        StartConsole();
        StopConsole();
      }
    }
    close(ready[1]);
    // The child draws as it starts: keep its terminal drained while waiting for it.
    pollfd started{ready[0], POLLIN, 0};
    for (int i = 0; i < 1000 && poll(&started, 1, 0) == 0; ++i) {
      char chunk[4096];
      pollfd output{terminal.Master(), POLLIN, 0};
      if (poll(&output, 1, 5) > 0 && read(terminal.Master(), chunk, sizeof chunk) < 0) break;
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::thread signaller([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      kill(child, SIGTERM);
    });
    const int status = DrainUntilEnded(terminal.Master(), child);
    signaller.join();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal.Slave(), &after), 0);
    EXPECT_TRUE(SameModes(before, after)) << "terminal left in another mode";
  }
}

}  // namespace
