// Running out of memory in the middle of a run on a terminal: report 7 on the screen, the key
// wait, and the terminal given back in the mode it had; no data file touched.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/tmux_session.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZNU_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZNU_UNDER_ASAN 1
#endif

namespace {

// A "Name:   1234 kB" line of /proc/<pid>/status, in KiB; 0 when missing.
long StatusKibibytes(int pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

// Brings the program to the confirmation window.
void ReachWindow(const TmuxSession& session) {
  ASSERT_TRUE(session.WaitForText("UPDATING YOUR ZORNIB DATABASE FILES"))
      << session.Capture().Text();
  session.SendText("x");
  ASSERT_TRUE(session.WaitForText("Press ESC to abort")) << session.Capture().Text();
}

TEST(OutOfMemory, EndsWithReport7AndGivesTheTerminalBack) {
#ifdef ZNU_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit would leave";
#endif
  const TemporaryDirectory temporary("znu-memory");
  const std::string& directory = temporary.path();
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 200, random);
  WriteFileBytes(directory + "/DATA.LGD", old);
  const std::string program = std::string("'") + ZNUPDAT_BINARY + "'";

  // How much address space the program has used by the time it asks for confirmation.
  long used = 0;
  {
    TmuxOptions options;
    options.command = {"exec " + program};
    options.workingDirectory = directory;
    TmuxSession session(options);
    ReachWindow(session);
    int pid = ProgramPid(session.PanePid());
    ASSERT_GT(pid, 0);
    used = std::max(StatusKibibytes(pid, "VmPeak"), StatusKibibytes(pid, "VmSize"));
    ASSERT_GT(used, 0);
    session.SendKeys({"Escape"});
    ASSERT_EQ(session.WaitForExit().value_or(-1), 1);
  }

  // The same run with little more than that: the listing and the first file need more.
  const long limit = used + 160;
  TmuxOptions options;
  options.command = {"stty -g > before; (ulimit -v " + std::to_string(limit) + " && exec " +
                     program + "); echo $? > status; stty -g > after; sleep 60"};
  options.workingDirectory = directory;
  TmuxSession session(options);
  ReachWindow(session);
  session.SendText("y");
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system"))
      << "limit " << limit << " KiB\n"
      << session.Capture().Text();
  EXPECT_TRUE(session.Capture().Contains("Error 07 occurred in module ZNUPDAT  at address "))
      << session.Capture().Text();
  // Keys typed during the report's short pause are discarded: type until one answers it.
  bool ended = false;
  for (int attempt = 0; attempt < 30 && !ended; ++attempt) {
    session.SendText("z");
    ended = session.WaitUntil(
        [&](const PaneScreen&) { return !ReadFileIfAny(directory + "/after").empty(); },
        std::chrono::seconds(1));
  }
  ASSERT_TRUE(ended) << session.Capture().Text();
  EXPECT_EQ(ReadFileIfAny(directory + "/status"), "7\n");
  std::string before = ReadFileIfAny(directory + "/before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFileIfAny(directory + "/after"), before);
  EXPECT_TRUE(ReadFileBytes(directory + "/DATA.LGD") == old) << "the data file changed";
}

}  // namespace
