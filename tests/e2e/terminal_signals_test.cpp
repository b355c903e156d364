// Signals from outside and a terminal that goes away, at every stage of a run: the terminal is
// given back in the mode it had, and every data file is whole.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/tmux_session.h"

namespace {

// User plus system CPU time of a process, in clock ticks.
long CpuTicks(int pid) {
  std::string stat = ReadFileIfAny("/proc/" + std::to_string(pid) + "/stat");
  if (stat.rfind(')') == std::string::npos) return 0;  // already gone
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stol(field);
    if (index == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

enum class Stage { Intro, Window, Conversion, Closing };

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Intro:
      return "intro";
    case Stage::Window:
      return "window";
    case Stage::Conversion:
      return "conversion";
    case Stage::Closing:
      return "closing";
  }
  return "?";
}

// The data directory of one run; removed with the run, also when the test stops early.
struct SignalRun {
  TemporaryDirectory temporary{"znu-signal"};
  std::string directory = temporary.path();
  std::string small;  // old bytes of SMALL.LGD
  std::string large;  // old bytes of LARGE.LGD
};

SignalRun PrepareRun(unsigned seed, std::size_t largeBytes) {
  std::mt19937 random(seed);
  SignalRun run;
  run.small = RandomOldLayoutBytes(20 * OldRecordBytes, random);
  run.large = RandomOldLayoutBytes(largeBytes, random);
  WriteFileBytes(run.directory + "/SMALL.LGD", run.small);
  WriteFileBytes(run.directory + "/LARGE.LGD", run.large);
  return run;
}

// Each data file holds its old content or its whole conversion, and nothing else appeared: a
// signal during a conversion stops it and removes its scratch file.
void ExpectDataWhole(const SignalRun& run) {
  for (const auto& [name, old] : {std::pair{"SMALL.LGD", &run.small}, {"LARGE.LGD", &run.large}}) {
    std::string now = ReadFileBytes(run.directory + "/" + name);
    EXPECT_TRUE(now == *old || now == ReferenceConversion(*old))
        << name << " is neither its old content nor its conversion (" << now.size() << " bytes)";
  }
  for (const std::string& name : DirectoryNames(run.directory))
    EXPECT_TRUE(name == "SMALL.LGD" || name == "LARGE.LGD" || name == "before" || name == "after" ||
                name == "status")
        << name;
}

// Starts the program under a shell that records the terminal's modes before and after it.
TmuxOptions ShellAround(const SignalRun& run) {
  std::string script = std::string("stty -g > before; '") + ZNUPDAT_BINARY +
                       "'; echo $? > status; stty -g > after; sleep 60";
  TmuxOptions options;
  options.command = {"sh", "-c", script};
  options.workingDirectory = run.directory;
  return options;
}

// Brings the run to the stage and returns the program's pid there.
int ReachStage(const TmuxSession& session, const SignalRun& run, Stage stage) {
  EXPECT_TRUE(session.WaitForText("UPDATING YOUR ZORNIB DATABASE FILES"));
  int pid = ProgramPid(session.PanePid());
  if (stage == Stage::Intro) return pid;
  session.SendText("x");
  EXPECT_TRUE(session.WaitForText("Press ESC to abort"));
  if (stage == Stage::Window) return pid;
  session.SendText("y");
  if (stage == Stage::Conversion) {
    // The scratch file appears as soon as the first file's conversion begins.
    for (int i = 0; i < 2000 && !std::ifstream(run.directory + "/VUZ.TMP"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(std::ifstream(run.directory + "/VUZ.TMP")) << "no conversion under way";
    return pid;
  }
  EXPECT_TRUE(session.WaitForText("PRESS ANY KEY "));
  return pid;
}

}  // namespace

TEST(TerminalSignals, SigtermAndSighupAtEveryStageRestoreTheTerminal) {
  unsigned seed = TestSeed();
  for (Stage stage : {Stage::Intro, Stage::Window, Stage::Conversion, Stage::Closing}) {
    for (int signalNumber : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(StageName(stage)) + " signal " + std::to_string(signalNumber));
      SignalRun run = PrepareRun(seed++, stage == Stage::Conversion ? 48u << 20 : 4u << 10);
      {
        TmuxSession session(ShellAround(run));
        int pid = ReachStage(session, run, stage);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, signalNumber), 0);
        ASSERT_TRUE(session.WaitUntil([&](const PaneScreen&) {
          return !ReadFileIfAny(run.directory + "/after").empty();
        })) << session.Capture().Text();
        EXPECT_EQ(ReadFileIfAny(run.directory + "/status"),
                  std::to_string(128 + signalNumber) + "\n");
        std::string before = ReadFileIfAny(run.directory + "/before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(ReadFileIfAny(run.directory + "/after"), before);
      }
      ExpectDataWhole(run);
    }
  }
}

TEST(TerminalSignals, ClosedTerminalEndsTheProgramWithoutSpinning) {
  for (Stage stage : {Stage::Window, Stage::Closing}) {
    SCOPED_TRACE(StageName(stage));
    SignalRun run = PrepareRun(7, 4u << 10);
    int pid = 0;
    {
      TmuxSession session(ShellAround(run));
      pid = ReachStage(session, run, stage);
      ASSERT_GT(pid, 0);
      session.Tmux({"kill-server"});
    }
    // Gone within a few seconds, having used hardly any CPU on the way out.
    long ticksAtClose = CpuTicks(pid);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
      gone =
          kill(pid, 0) != 0 ||
          ReadFileIfAny("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      long spent = CpuTicks(pid) - ticksAtClose;
      kill(pid, SIGKILL);
      FAIL() << "still running 3 s after its terminal closed, " << spent << " ticks of CPU";
    }
    ExpectDataWhole(run);
  }
}
