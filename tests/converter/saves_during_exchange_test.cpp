// A logbook program that saves by writing a new file and renaming it over the data file, its
// save landing in the instants around the exchange of names (timed there through the fault
// seam): whatever the run does to put things right, the newest save is the data file when the
// run ends, no save is left under a scratch name unsaid, and a second run converts that save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "console/run_error.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "converter/leftover_content.h"
#include "platform/system_calls.h"
#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/old_layout.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

class SavesDuringExchange : public InTempDirectory {};

// One save: the bytes, and when it lands: before or after the exchange call of that number.
struct Save {
  int exchange;
  bool before;
  std::string bytes;
};

// The saves the seam makes, in the child that runs the conversion.
std::vector<Save> Saves;
int Exchanges = 0;
int SavedAfter = 0;  // the exchange a save landed just after, if any

// As the logbook program saves: a new file, then a rename over the data file's name.
void LandSaves(int exchange, bool before) {
  for (const Save& save : Saves) {
    if (save.exchange != exchange || save.before != before) continue;
    WriteWholeFile("D.NEW", save.bytes);
    if (rename("D.NEW", "D.LGD") != 0) _exit(120);
    if (!before) SavedAfter = exchange;
  }
}

int TimedExchange(int from, const char* a, int to, const char* b, unsigned flags) {
  if ((flags & RENAME_EXCHANGE) == 0) return SystemFileCalls.renameat2(from, a, to, b, flags);
  const int exchange = ++Exchanges;
  // A save that was under the name before the run looked is never exchanged away again.
  if (SavedAfter != 0 && SavedAfter == exchange - 1) {
    std::fprintf(stderr, "exchange %d took away the save that landed after exchange %d\n", exchange,
                 SavedAfter);
    _exit(121);
  }
  LandSaves(exchange, true);
  const int result = SystemFileCalls.renameat2(from, a, to, b, flags);
  LandSaves(exchange, false);
  return result;
}

// Runs in a child, standard error into a file: the run's lock, then the conversion of D.LGD.
ChildResult ConvertingRun(const std::vector<Save>& saves, std::string& lastLine) {
  Saves = saves;
  Exchanges = 0;
  SavedAfter = 0;
  ChildResult child = RunInChild([] {
    const int errors = open("errors.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, STDERR_FILENO);
    FileCalls.renameat2 = TimedExchange;
    LockDataDirectory();
    RemoveLeftoverScratchFiles();
    SetFailureSubject("D.LGD");
    ConvertFile("D.LGD");
    EndProgram(ExitStatusNormal);
  });
  lastLine = ReadWholeFile("errors.out");
  unlink("errors.out");
  return child;
}

TEST_F(SavesDuringExchange, TheNewestSaveStaysAndTheNextRunConvertsIt) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  const std::string old = RandomOldLayoutBytes(117 * 40, random);
  // Saves that hold what the run read and more, and one that holds less of it.
  std::string edited = old;
  edited.replace(117 * 3 + 30, 8, "EDITED  ");
  const std::string appended = old + RandomOldLayoutBytes(117 * 2, random);
  const std::string newest = appended + RandomOldLayoutBytes(117, random);
  const struct {
    const char* what;
    std::vector<Save> saves;
    const std::string& saved;  // the newest save, the data file when the run ends
    Names kept;                // scratch names left holding what no data file holds
  } cases[] = {
      {"saved just after the exchange", {{1, false, edited}}, edited, {"VUZ.TMP"}},
      {"saved just after the exchange, with every record read in it",
       {{1, false, appended}},
       appended,
       {"VUZ.TMP"}},
      {"saved just before the exchange", {{1, true, edited}}, edited, {}},
      {"saved before the exchange and again before it is undone",
       {{1, true, edited}, {2, true, newest}},
       newest,
       {"VUZ.TMP"}},
      {"saved before the exchange and again just after it is undone",
       {{1, true, edited}, {2, false, newest}},
       newest,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
    for (const std::string& name : DirectoryNames()) unlink(name.c_str());
    WriteWholeFile("D.LGD", old);
    std::string lastLine;
    ChildResult first = ConvertingRun({c.saves}, lastLine);
    EXPECT_EQ(first.exitStatus, RunErrorWriteProtectedOrSharing) << first.output << lastLine;
    EXPECT_TRUE(ReadWholeFile("D.LGD") == c.saved) << "the newest save is the data file";
    Names names{"D.LGD"};
    names.insert(names.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(DirectoryNames(), names);
    for (const std::string& name : c.kept) {
      const std::string bytes = ReadWholeFile(name);
      EXPECT_TRUE(bytes == old || bytes == edited) << name << " holds what was saved before";
      EXPECT_NE(lastLine.find(name), std::string::npos) << "the run names " << name << lastLine;
    }
    EXPECT_NE(lastLine.find("D.LGD: "), std::string::npos) << lastLine;

    // The next run, with no save landing, converts the save and keeps what it cannot prove a
    // copy.
    ChildResult second = ConvertingRun({}, lastLine);
    EXPECT_EQ(second.exitStatus, ExitStatusNormal) << second.output << lastLine;
    EXPECT_TRUE(ReadWholeFile("D.LGD") == ReferenceConversion(c.saved)) << "the save intact";
    EXPECT_EQ(DirectoryNames(), names);
  }
}

}  // namespace
