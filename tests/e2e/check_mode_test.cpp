// znupdat --check against the real program where a process, a terminal, the standard streams
// or the README are what is tested: output that cannot be written, a run beside a stalled check,
// the check in a terminal, the README's example. What the check says of each file, and that a
// run then does it, is tested with the program run in the test's process
// (tests/converter/check_mode_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/entry_report.h"
#include "support/entry_snapshot.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/seeded_directory.h"
#include "support/tmux_session.h"

namespace {

// The check's report (support/entry_report.h).
EntryReport RunCheck(const std::string& directory) {
  return ReadCheckReport(RunHeadless(ProgramWith(directory, {"--check"})));
}

class CheckModeTest : public SeededDirectoryTest {
 protected:
  CheckModeTest() : SeededDirectoryTest("znu-check") {}
};

}  // namespace

// The check's output is its product: when it cannot be written, the check says so by its exit
// status, the error number of the failure, and still changes nothing.
TEST_F(CheckModeTest, OutputThatCannotBeWrittenEndsWithItsErrorNumber) {
  WriteFileBytes(directory_ + "/OLD.LGD", RandomOldLayoutBytes(3 * 117, random_));
  std::map<std::string, EntryState> untouched = Snapshot(directory_);
  struct OutputCase {
    const char* label;
    int status;  // 61 disk full, 25 write fault
  };
  for (OutputCase output :
       {OutputCase{"a full disk (/dev/full)", 61}, OutputCase{"a pipe whose reader is gone", 25}}) {
    SCOPED_TRACE(output.label);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);  // for the pipe: nobody will ever read
    int target = output.status == 61 ? open("/dev/full", O_WRONLY | O_CLOEXEC) : ends[1];
    ASSERT_GE(target, 0);
    pid_t check = fork();
    if (check == 0) {
      signal(SIGPIPE, SIG_DFL);  // as a shell would start it
      dup2(target, STDOUT_FILENO);
      if (chdir(directory_.c_str()) != 0) _exit(127);
      execl(ZNUPDAT_BINARY, ZNUPDAT_BINARY, "--check", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(check, 0);
    if (target != ends[1]) close(target);
    close(ends[1]);
    int status = 0;
    ASSERT_EQ(waitpid(check, &status, 0), check);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), output.status);
    EXPECT_EQ(Snapshot(directory_), untouched);
  }
}

// A check holds nothing a run waits for: with the check stalled in the middle of its listing
// (its output is a pipe nobody reads yet), a run in the same directory goes through.
TEST_F(CheckModeTest, RunGoesThroughWhileACheckIsUnderWay) {
  constexpr int FileCount = 400;
  std::map<std::string, std::string> before;
  for (int i = 0; i < FileCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.LGD", i);
    before[name] = RandomOldLayoutBytes(117 * (1 + i % 3), random_);
    WriteFileBytes(directory_ + "/" + name, before[name]);
  }
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const int pipeBytes = fcntl(output[0], F_SETPIPE_SZ, 4096);
  ASSERT_GT(pipeBytes, 0);
  pid_t check = fork();
  if (check == 0) {
    dup2(output[1], STDOUT_FILENO);
    if (chdir(directory_.c_str()) != 0) _exit(127);
    execl(ZNUPDAT_BINARY, ZNUPDAT_BINARY, "--check", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(check, 0);
  close(output[1]);

  // Wait until the pipe is all but full: the check then waits to write its next line, with
  // hundreds of files still to go.
  int waiting = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(ioctl(output[0], FIONREAD, &waiting), 0);
    if (waiting >= pipeBytes - 256) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(waiting, pipeBytes - 256) << "the check never filled its output";
  ASSERT_EQ(waitpid(check, nullptr, WNOHANG), 0) << "the check ended before the run";

  HeadlessEnd run = RunHeadless(ProgramIn(directory_), std::chrono::seconds(60));
  EXPECT_TRUE(run.exited && run.status == 0) << DescribeEnd(run);
  EXPECT_EQ(waitpid(check, nullptr, WNOHANG), 0) << "the check was still under way";
  int converted = 0;
  for (const auto& [name, bytes] : before) {
    if (ReadFileBytes(directory_ + "/" + name) == ReferenceConversion(bytes)) ++converted;
  }
  EXPECT_EQ(converted, FileCount);

  std::string rest;
  char chunk[4096];
  ssize_t got;
  while ((got = read(output[0], chunk, sizeof chunk)) > 0) rest.append(chunk, got);
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(check, &status, 0), check);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
}

// Started from a terminal, the check still uses none: its lines stand on the terminal as plain
// text after it ends (no alternate screen, no cells drawn), it waits for no key, and the
// terminal's modes are as before. The same whatever the terminal type, a dumb one included.
TEST_F(CheckModeTest, InATerminalPrintsPlainLinesAndLeavesTheTerminalAsItWas) {
  const std::string data = directory_ + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  WriteFileBytes(data + "/OLD.LGD", RandomOldLayoutBytes(3 * 117, random_));
  for (const char* terminal : {"tmux-256color", "dumb"}) {
    SCOPED_TRACE(terminal);
    const std::string notes = directory_ + "/" + terminal;
    ASSERT_EQ(mkdir(notes.c_str(), 0755), 0);
    TmuxOptions options;
    options.command = {"stty -g > '" + notes + "/before'; '" + ZNUPDAT_BINARY +
                       "' --check; echo $? > '" + notes + "/status'; stty -g > '" + notes +
                       "/after'; sleep 60"};
    options.workingDirectory = data;
    options.terminal = terminal;
    TmuxSession session(options);
    ASSERT_TRUE(session.WaitUntil([&](const PaneScreen&) { return FileExists(notes + "/after"); },
                                  std::chrono::seconds(60)))
        << session.Capture().Text();
    ASSERT_TRUE(session.WaitForText("Summary: 1 listed, 1 to update.")) << session.Capture().Text();
    PaneScreen screen = session.Capture();
    EXPECT_EQ(screen.RowText(0).rfind("OLD.LGD       old format, 3 records: a run updates it", 0),
              0u)
        << screen.Text();
    EXPECT_EQ(screen.RowText(1).rfind("Summary: 1 listed, 1 to update.", 0), 0u) << screen.Text();
    EXPECT_EQ(ReadFileBytes(notes + "/status"), "1\n");
    std::string before = ReadFileBytes(notes + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadFileBytes(notes + "/after"), before);
  }
}

// The README shows the check's output on the sample data before and after a run: those are
// the lines the program prints there (in the directory's order, which differs between file
// systems, so compared as a set; the summary last).
TEST_F(CheckModeTest, ReadmeExampleIsTheOutputOnTheSampleData) {
  const std::string readme = ReadFileBytes(std::string(ZNU_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("## See before you change: `znupdat --check`");
  ASSERT_NE(section, std::string::npos);
  std::vector<std::vector<std::string>> examples;
  for (std::size_t at = section; examples.size() < 2;) {
    std::size_t open = readme.find("```text\n", at);
    ASSERT_NE(open, std::string::npos);
    std::size_t close = readme.find("```\n", open + 8);
    ASSERT_NE(close, std::string::npos);
    std::vector<std::string> lines;
    for (std::size_t line = open + 8; line < close;) {
      std::size_t end = readme.find('\n', line);
      lines.push_back(readme.substr(line, end - line));
      line = end + 1;
    }
    examples.push_back(lines);
    at = close + 4;
  }

  const std::string data = directory_ + "/sample";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  std::string make = std::string("'") + ZNU_SAMPLE_DATA_TOOL + "' '" + data + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto expectExample = [&](const std::vector<std::string>& example, int status) {
    EntryReport report = RunCheck(data);
    EXPECT_EQ(report.status, status);
    std::vector<std::string> shown(example.begin(), example.end() - 1);
    std::vector<std::string> printed;
    for (const EntryLine& line : report.lines) {
      std::string name = line.name;
      if (name.size() < 12) name.resize(12, ' ');
      printed.push_back(name + "  " + line.reason);
    }
    std::sort(shown.begin(), shown.end());
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, shown) << report.output;
    EXPECT_EQ(report.summary, example.back());
  };
  expectExample(examples[0], 1);
  HeadlessEnd run = RunHeadless(ProgramIn(data), std::chrono::seconds(60));
  EXPECT_TRUE(run.exited && run.status == 0) << DescribeEnd(run);
  expectExample(examples[1], 0);
}

// A check that fails from a terminal ends at once with its report and number: it never asks
// for a key, since it shows no screen to answer on. Memory running out while the entries of a
// large directory are listed is the failure here.
TEST_F(CheckModeTest, FailureInATerminalEndsWithTheReportAndAsksForNoKey) {
  const std::string data = directory_ + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  // Long names: listed, but passed over without being opened, so a whole check is quick.
  for (int i = 0; i < 50000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "LOGBOOK%06d.LGD", i);
    int fd = open((data + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // The check's exit status under an address-space limit in KiB, without a terminal.
  auto statusWithin = [&](long limit) {
    std::string command = "cd '" + data + "' && ulimit -v " + std::to_string(limit) + " && exec '" +
                          ZNUPDAT_BINARY + "' --check >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The smallest limit the whole check fits in, then the limits below it that end with 7 (below
  // those the program cannot even be loaded); the middle of that range is used.
  // Every entry is skipped (an empty file under a name that is no DOS name holds no data), so a
  // whole check answers 0.
  const int wholeCheck = 0;
  long fits = 128 * 1024;
  ASSERT_EQ(statusWithin(fits), wholeCheck);
  for (long low = 1024; fits - low > 256;) {
    long middle = (low + fits) / 2;
    (statusWithin(middle) == wholeCheck ? fits : low) = middle;
  }
  long highest = 0, lowest = 0;
  for (long limit = fits - 256; limit > 0 && statusWithin(limit) == 7; limit -= 512) {
    if (highest == 0) highest = limit;
    lowest = limit;
  }
  if (highest == 0) GTEST_SKIP() << "no limit between loading and listing on this machine";
  const long limit = (lowest + highest) / 2;
  std::printf("the check ends with 7 under %ld to %ld KiB; using %ld\n", lowest, highest, limit);

  const std::string notes = directory_ + "/notes";
  ASSERT_EQ(mkdir(notes.c_str(), 0755), 0);
  TmuxOptions options;
  options.command = {"stty -g > '" + notes + "/before'; (ulimit -v " + std::to_string(limit) +
                     " && exec '" + ZNUPDAT_BINARY + "' --check); echo $? > '" + notes +
                     "/status'; stty -g > '" + notes + "/after'; sleep 60"};
  options.workingDirectory = data;
  TmuxSession session(options);
  // No key is sent: the check must end by itself.
  ASSERT_TRUE(session.WaitUntil([&](const PaneScreen&) { return FileExists(notes + "/after"); },
                                std::chrono::seconds(60)))
      << "limit " << limit << " KiB\n"
      << session.Capture().Text();
  PaneScreen screen = session.Capture();
  EXPECT_TRUE(screen.Contains("Error 07 occurred in module ZNUPDAT  at address ")) << screen.Text();
  EXPECT_FALSE(screen.Contains("Hit any key")) << screen.Text();
  EXPECT_EQ(ReadFileBytes(notes + "/status"), "7\n") << "limit " << limit << " KiB";
  EXPECT_EQ(ReadFileBytes(notes + "/after"), ReadFileBytes(notes + "/before"));
}
