// Files under the scratch file's names, against the real program: what a killed revert left goes
// with the next revert; what no run is known to have left, or what holds data no data file
// holds, stays byte for byte through a check, a run and a revert, each of which says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/guard_session.h"
#include "support/entry_report.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/program_keys.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/tmux_session.h"

namespace {

using namespace std::chrono_literals;

HeadlessOptions Revert(const std::string& directory, bool check) {
  HeadlessOptions options = ProgramIn(directory);
  options.arguments = {"--revert"};
  if (check) options.arguments.push_back("--check");
  return options;
}

HeadlessOptions Check(const std::string& directory) {
  HeadlessOptions options = ProgramIn(directory);
  options.arguments = {"--check"};
  return options;
}

// The line a report gives the entry, or "" when it lists none of that name.
std::string LineOf(const EntryReport& report, const std::string& name) {
  for (const EntryLine& line : report.lines) {
    if (line.name == name) return line.reason;
  }
  return "";
}

std::int64_t SizeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A revert killed while it writes its scratch file, which takes the first free name since the
// first one is held by a directory: the next revert's check says it removes it, the revert
// does, turns the file back, and leaves the directory.
TEST(Leftovers, AKilledRevertsScratchFileGoesWithTheNextRevert) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(300000 * 117, random);
  const std::string converted = ReferenceConversion(old);
  const TemporaryDirectory directory("znu-killed-revert");
  const std::string scratch = directory / "VUZ00001.TMP";
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    RemoveDirectoryTree(directory.path());
    ASSERT_EQ(mkdir(directory.path().c_str(), 0700), 0);
    ASSERT_EQ(mkdir((directory / "VUZ.TMP").c_str(), 0700), 0);
    WriteFileBytes(directory / "LARGE.LGD", converted);
    HeadlessRun run = StartHeadless(Revert(directory.path(), false));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (SizeOf(scratch) <= 0 && HeadlessRunning(run) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    KillHeadless(run);
    caught = SizeOf(scratch) > 0 && ReadFileBytes(directory / "LARGE.LGD") == converted;
  }
  ASSERT_TRUE(caught) << "the revert was never killed while it wrote its scratch file";

  const EntryReport looked = ReadEntryReport(RunHeadless(Revert(directory.path(), true)));
  EXPECT_EQ(LineOf(looked, "VUZ00001.TMP"),
            "left by a run or revert cut short: a revert removes it")
      << looked.output;
  EXPECT_GT(SizeOf(scratch), 0) << "the check removes nothing";

  const EntryReport reverted = ReadEntryReport(RunHeadless(Revert(directory.path(), false)));
  EXPECT_EQ(reverted.status, 0) << reverted.output;
  EXPECT_EQ(LineOf(reverted, "VUZ00001.TMP"), "left by a run or revert cut short: removed")
      << reverted.output;
  EXPECT_TRUE(ReadFileBytes(directory / "LARGE.LGD") == old);
  EXPECT_EQ(DirectoryNames(directory.path()), (std::vector<std::string>{"LARGE.LGD", "VUZ.TMP"}));
}

// The user's own files of the scratch names that no run of theirs is known to have left: one
// holding what no data file holds, one holding the start of a data file's conversion, one with
// a second name. Each stays as it is through a check, a run, a second run and a revert, and
// each of them lists it with the reason.
TEST(Leftovers, WhatNoRunIsKnownToHaveLeftStaysAndIsSaid) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 30, random);
  const std::string converted = ReferenceConversion(old);
  const TemporaryDirectory directory("znu-kept");
  WriteFileBytes(directory / "A.LGD", old);
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // what a check says before "a run keeps it"
    const char* onScreen;
  } kept[] = {
      {"VUZ.TMP", "the owner's notes\n", "holds data no data file holds",
       "HOLDS DATA NO DATA FILE HOLDS - KEPT"},
      {"VUZ00001.TMP", converted.substr(0, 164 * 10), "not known as a run's leftover",
       "NOT KNOWN AS A RUN'S LEFTOVER - KEPT"},
      {"VUZ00002.TMP", converted, "has another name", "HAS ANOTHER NAME - KEPT"},
  };
  std::vector<std::string> names = {"A.LGD", "KEEP.ME"};
  for (const auto& entry : kept) {
    WriteFileBytes(directory / entry.name, entry.bytes);
    names.push_back(entry.name);
  }
  ASSERT_EQ(link((directory / "VUZ00002.TMP").c_str(), (directory / "KEEP.ME").c_str()), 0);
  const auto expectKept = [&](const std::string& after) {
    for (const auto& entry : kept) {
      EXPECT_TRUE(ReadFileBytes(directory / entry.name) == entry.bytes)
          << entry.name << " after " << after;
    }
    EXPECT_EQ(DirectoryNames(directory.path()), names) << after;
  };

  const EntryReport checked = ReadEntryReport(RunHeadless(Check(directory.path())));
  EXPECT_EQ(checked.status, 1) << checked.output;
  for (const auto& entry : kept) {
    EXPECT_EQ(LineOf(checked, entry.name), std::string(entry.reason) + ": a run keeps it")
        << checked.output;
  }
  EXPECT_EQ(checked.summary, "Summary: 1 listed, 1 to update.") << checked.output;
  expectKept("the check");

  // The run lists them on its screen before the data files.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TmuxSession session(ProgramInPane(directory.path()));
    ASSERT_NO_FATAL_FAILURE(ConfirmTheUpdate(session));
    ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
    const PaneScreen done = session.Capture();
    for (const auto& entry : kept) {
      EXPECT_TRUE(done.Contains(std::string(entry.name) + "  " + entry.onScreen)) << done.Text();
    }
    session.SendText("z");
    EXPECT_EQ(session.WaitForExit().value_or(-1), 0);
    EXPECT_TRUE(ReadFileBytes(directory / "A.LGD") == converted);
    expectKept("a run");
  }

  const EntryReport reverted = ReadEntryReport(RunHeadless(Revert(directory.path(), false)));
  EXPECT_EQ(reverted.status, 0) << reverted.output;
  for (const auto& entry : kept) {
    EXPECT_EQ(LineOf(reverted, entry.name), std::string(entry.reason) + ": kept")
        << reverted.output;
  }
  EXPECT_TRUE(ReadFileBytes(directory / "A.LGD") == old);
  expectKept("a revert");
}

}  // namespace
