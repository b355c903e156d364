// Other programs' openings of a data file that no lease can be had on (another user's file, the
// runner root without CAP_LEASE): one that holds it from before the run, one that opens it
// while it is converted and holds it, one that only opens it for reading and closes it again.
// A holder is seen, and the file is left alone with every byte written to it afterwards through
// the descriptor still held, which a replacement would have cut off; a reader gone again
// changes nothing and the file is converted. And the same for many files, which are opened and
// looked for among the other processes ahead of their turn: what happens to a later file
// between that look and its turn is seen as it would be at its turn. The check, which takes no
// lease, looks for the other processes' openings of every file a run would replace, opening the
// later files ahead of their turn as the run does: it too tells of each what a look at its turn
// would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/entry_report.h"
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
  // Ends it, whatever it waits for (an attempt given up: its pipe may be held by other children).
  void Abandon() {
    close(go);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Waits until it has `path` open (told to open it): a descriptor of it leads there.
  bool Holds(const std::string& path) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd/";
    for (int tries = 0; tries < 10000; ++tries) {
      for (int fd = 0; fd < 64; ++fd) {
        char target[4096];
        const ssize_t got =
            readlink((descriptors + std::to_string(fd)).c_str(), target, sizeof target);
        if (got > 0 && std::string(target, static_cast<std::size_t>(got)) == path) return true;
      }
      usleep(1000);
    }
    return false;
  }
  bool Finished() {
    close(go);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Holds the run (SIGSTOP) once its scratch file is there while the data file `path` still has
// `oldSize` bytes: its conversion under way, the names not exchanged yet. False, the run waited
// for to its end, where a machine so busy let the conversion end before the hold took.
bool HoldDuringConversion(HeadlessRun& run, const std::string& scratchPath, const std::string& path,
                          std::size_t oldSize) {
  struct stat info {};
  while (stat(scratchPath.c_str(), &info) != 0) {
    if (!HeadlessRunning(run)) {
      WaitHeadless(run, 60s);
      return false;
    }
  }
  if (!StopProcess(run.pid)) {
    WaitHeadless(run, 60s);
    return false;
  }
  if (stat(scratchPath.c_str(), &info) == 0 && stat(path.c_str(), &info) == 0 &&
      info.st_size == static_cast<off_t>(oldSize)) {
    return true;
  }
  kill(run.pid, SIGCONT);
  WaitHeadless(run, 60s);
  return false;
}

// Attempts at holding a run during a conversion before a test gives up.
constexpr int HoldAttempts = 4;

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
    const bool onlyReads = c.opening == Opening::ReadDuringAndClosed;
    const bool writes =
        c.opening == Opening::HeldFromBefore || c.opening == Opening::HeldFromDuring;
    const bool during =
        c.opening == Opening::HeldFromDuring || c.opening == Opening::ReadDuringAndClosed;
    std::optional<OtherProgram> other;
    HeadlessRun run;
    for (int attempt = 1;; ++attempt) {
      WriteFileBytes(path, old);
      ASSERT_EQ(chown(path.c_str(), NobodyUserId(), NobodyGroupId()), 0);
      if (other) other->Abandon();  // an earlier attempt's
      other.reset();
      if (c.opening != Opening::None) {
        other.emplace(path, onlyReads, record, records);
        ASSERT_GT(other->pid, 0);
      }
      if (c.opening == Opening::HeldFromBefore) {
        ASSERT_TRUE(other->Tell());
        ASSERT_TRUE(other->Holds(path)) << "opened before the run starts";
      }
      run = StartHeadless(program);
      // The scratch file is there and the names are not exchanged yet: the watch is on and the
      // conversion under way. The run waits while the other program opens the file.
      if (!during || HoldDuringConversion(run, directory_ / "VUZ.TMP", path, old.size())) break;
      ASSERT_LT(attempt, HoldAttempts) << "the conversion was never caught under way";
    }
    if (during) {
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

// What happens to a later file of the run while the first is converted: after the run opened
// the files ahead of their turn and made its one look at the other processes for all of them.
enum class Meanwhile {
  Nothing,
  HeldFromBefore,    // opened before the run, held through it
  OpenedAndHeld,     // opened after the look, held through the run, written afterwards
  ReadAndClosed,     // opened for reading after the look, closed again
  WrittenAndClosed,  // records appended after the look, closed again
  ReplacedByName,    // another file saved over its name after the look
};

// The other program a later file has: one that opened it before the look and holds it (it
// holds the file when this returns), or one that opens it after the look when told; none else.
std::unique_ptr<OtherProgram> OtherProgramFor(Meanwhile meanwhile, const std::string& path,
                                              const std::string& record, int records) {
  if (meanwhile != Meanwhile::HeldFromBefore && meanwhile != Meanwhile::OpenedAndHeld) {
    return nullptr;
  }
  auto other = std::make_unique<OtherProgram>(path, false, record, records);
  EXPECT_GT(other->pid, 0);
  if (meanwhile == Meanwhile::HeldFromBefore) {
    EXPECT_TRUE(other->Tell());
    EXPECT_TRUE(other->Holds(path)) << "opened before the program starts";
  }
  return other;
}

// Does to the later file `path`, which holds `content` (another user's), what happens to it after
// the look for one of the ways that need nobody else: read and closed, written and closed, or
// another file saved over its name. Gives back what the name holds then.
std::string ActOnLaterFile(Meanwhile meanwhile, const std::string& path, std::string content,
                           std::mt19937& random) {
  switch (meanwhile) {
    case Meanwhile::ReadAndClosed: {
      const int fd = open(path.c_str(), O_RDONLY);
      EXPECT_GE(fd, 0);
      close(fd);
      break;
    }
    case Meanwhile::WrittenAndClosed: {
      const std::string appended = RandomOldLayoutBytes(117 * 3, random);
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      EXPECT_GE(fd, 0);
      EXPECT_EQ(write(fd, appended.data(), appended.size()), static_cast<ssize_t>(appended.size()));
      close(fd);
      content += appended;
      break;
    }
    case Meanwhile::ReplacedByName: {
      content = RandomOldLayoutBytes(117 * 70, random);
      const std::string saved = path.substr(0, path.rfind('/')) + "/SAVED.NEW";
      WriteFileBytes(saved, content);
      EXPECT_EQ(chown(saved.c_str(), NobodyUserId(), NobodyGroupId()), 0);
      EXPECT_EQ(rename(saved.c_str(), path.c_str()), 0);
      break;
    }
    case Meanwhile::Nothing:
    case Meanwhile::HeldFromBefore:
    case Meanwhile::OpenedAndHeld:
      break;
  }
  return content;
}

TEST_F(NoLeaseOpenersTest, WhatHappensToALaterFileBeforeItsTurnIsSeenAtItsTurn) {
  std::mt19937 random(TestSeed());
  const struct {
    const char* what;
    Meanwhile meanwhile;
    bool converted;
  } cases[] = {
      {"nothing: converted", Meanwhile::Nothing, true},
      {"held open from before the run: left alone", Meanwhile::HeldFromBefore, false},
      {"opened after the look and held: left alone", Meanwhile::OpenedAndHeld, false},
      {"read and closed after the look: converted", Meanwhile::ReadAndClosed, true},
      {"written and closed after the look: converted with the records written",
       Meanwhile::WrittenAndClosed, true},
      {"another file saved over its name after the look: that one converted",
       Meanwhile::ReplacedByName, true},
  };
  const std::size_t count = std::size(cases);
  const std::string record(117, 'W');
  const int records = 5;
  std::string dir, first, firstOld;
  std::vector<std::string> order, paths, olds;
  std::vector<std::unique_ptr<OtherProgram>> others(count);
  HeadlessRun run;
  // Each attempt in a directory of its own, made afresh.
  for (int attempt = 1;; ++attempt) {
    dir = directory_ / ("TRY" + std::to_string(attempt));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // The files are made first; the first in the listing, converted first, is the large one,
    // long enough under way for the others to be acted on.
    for (std::size_t i = 0; i <= count; ++i) {
      WriteFileBytes(dir + "/F" + std::to_string(i) + ".LGD", "");
    }
    order = ListingOrder(dir);
    ASSERT_EQ(order.size(), count + 1);
    first = dir + "/" + order[0];
    firstOld = RandomOldLayoutBytes(117 * 400000, random);
    WriteFileBytes(first, firstOld);
    ASSERT_EQ(chown(first.c_str(), NobodyUserId(), NobodyGroupId()), 0);
    paths.clear();
    olds.clear();
    for (std::unique_ptr<OtherProgram>& other : others) {
      if (other) other->Abandon();  // an earlier attempt's
      other.reset();
    }
    for (std::size_t i = 0; i < count; ++i) {
      paths.push_back(dir + "/" + order[i + 1]);
      olds.push_back(RandomOldLayoutBytes(117 * 50, random));
      WriteFileBytes(paths[i], olds[i]);
      ASSERT_EQ(chown(paths[i].c_str(), NobodyUserId(), NobodyGroupId()), 0);
      others[i] = OtherProgramFor(cases[i].meanwhile, paths[i], record, records);
    }
    HeadlessOptions program = ProgramIn(dir);
    program.binary = "/usr/bin/setpriv";
    program.arguments = {"--bounding-set=-lease", ZNUPDAT_BINARY};
    run = StartHeadless(program);
    // The scratch file is there: the first file's conversion is under way, the others are open
    // ahead of their turn and looked at. The run waits while they are acted on.
    if (HoldDuringConversion(run, dir + "/VUZ.TMP", first, firstOld.size())) break;
    ASSERT_LT(attempt, HoldAttempts) << "the first conversion was never caught under way";
  }
  std::vector<std::string> expected(count);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    // Not read: a reading would be an opening that the run must see.
    struct stat data {};
    ASSERT_EQ(stat(paths[i].c_str(), &data), 0);
    ASSERT_EQ(data.st_size, static_cast<off_t>(olds[i].size())) << "not converted before the first";
    std::string content = olds[i];
    if (cases[i].meanwhile == Meanwhile::OpenedAndHeld) {
      ASSERT_TRUE(others[i]->Tell());
    }
    content = ActOnLaterFile(cases[i].meanwhile, paths[i], content, random);
    expected[i] = cases[i].converted ? ReferenceConversion(content) : content;
  }
  kill(run.pid, SIGCONT);
  HeadlessEnd end = WaitHeadless(run, 60s);
  // What the holders write after the run, through the descriptors they hold.
  for (std::size_t i = 0; i < count; ++i) {
    if (!others[i]) continue;
    ASSERT_TRUE(others[i]->Tell());
    ASSERT_TRUE(others[i]->Finished());
    for (int r = 0; r < records; ++r) expected[i] += record;
  }
  EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(first) == ReferenceConversion(firstOld)) << "the first converted";
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(ReadFileBytes(paths[i]) == expected[i]) << "every byte as expected";
  }
  std::vector<std::string> names = order;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(DirectoryNames(dir), names) << "no scratch file left";
}

// Holds the check (SIGSTOP) once it has written its first line, while it has written no other:
// the first file is looked at, the files after it are open ahead of their turn and looked for
// among the other processes, and the second is under way. False, the check let go again, where
// a machine so busy let it write another line before the hold took.
bool HoldAfterFirstLine(HeadlessRun& check) {
  struct stat output {};
  while (stat(check.outputPath.c_str(), &output) != 0 || output.st_size == 0) {
    if (!HeadlessRunning(check)) return false;
  }
  if (!StopProcess(check.pid)) return false;
  const std::string written = ReadFileBytes(check.outputPath);
  if (std::count(written.begin(), written.end(), '\n') == 1) return true;
  kill(check.pid, SIGCONT);
  return false;
}

TEST_F(NoLeaseOpenersTest, TheCheckSeesWhatHappensToALaterFileBeforeItsTurnAtItsTurn) {
  std::mt19937 random(TestSeed());
  const std::string inUse = "old format, in use by another program: a run leaves it alone";
  const auto updates = [](int records) {
    return "old format, " + std::to_string(records) + " records: a run updates it";
  };
  const struct {
    const char* what;
    Meanwhile meanwhile;
    std::string reason;  // the check's words for the file
  } cases[] = {
      {"nothing", Meanwhile::Nothing, updates(50)},
      {"held open from before the check", Meanwhile::HeldFromBefore, inUse},
      {"held at the look, written and closed before its turn", Meanwhile::HeldFromBefore,
       updates(55)},
      {"opened after the look and held", Meanwhile::OpenedAndHeld, inUse},
      {"read and closed after the look", Meanwhile::ReadAndClosed, updates(50)},
      {"written and closed after the look", Meanwhile::WrittenAndClosed, updates(53)},
      {"another file saved over its name after the look", Meanwhile::ReplacedByName, updates(70)},
  };
  const std::size_t count = std::size(cases);
  const std::string record(117, 'W');
  const int records = 5;
  std::string dir;
  std::vector<std::string> order, paths;
  std::vector<std::unique_ptr<OtherProgram>> others(count);
  HeadlessRun check;
  // The second file the check takes, read whole (it is in the new layout): long enough under
  // way for the later ones to be acted on.
  const std::string large = ReferenceConversion(RandomOldLayoutBytes(117 * 400000, random));
  for (int attempt = 1;; ++attempt) {
    dir = directory_ / ("TRY" + std::to_string(attempt));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (std::size_t i = 0; i < count + 2; ++i) {
      WriteFileBytes(dir + "/F" + std::to_string(i) + ".LGD", "");
    }
    order = ListingOrder(dir);
    ASSERT_EQ(order.size(), count + 2);
    // The first a run would replace: the check looks at the other processes for it.
    WriteFileBytes(dir + "/" + order[0], RandomOldLayoutBytes(117 * 5, random));
    WriteFileBytes(dir + "/" + order[1], large);
    paths.clear();
    for (std::unique_ptr<OtherProgram>& other : others) {
      if (other) other->Abandon();  // an earlier attempt's
      other.reset();
    }
    for (std::size_t i = 0; i < count; ++i) {
      paths.push_back(dir + "/" + order[i + 2]);
      WriteFileBytes(paths[i], RandomOldLayoutBytes(117 * 50, random));
      others[i] = OtherProgramFor(cases[i].meanwhile, paths[i], record, records);
    }
    for (const std::string& name : order) {
      ASSERT_EQ(chown((dir + "/" + name).c_str(), NobodyUserId(), NobodyGroupId()), 0);
    }
    HeadlessOptions program = ProgramIn(dir);
    program.keys.clear();
    program.binary = "/usr/bin/setpriv";
    program.arguments = {"--bounding-set=-lease", ZNUPDAT_BINARY, "--check"};
    check = StartHeadless(program);
    if (HoldAfterFirstLine(check)) break;
    WaitHeadless(check, 60s);
    ASSERT_LT(attempt, HoldAttempts) << "the check was never caught after its first file";
  }
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].meanwhile == Meanwhile::HeldFromBefore && cases[i].reason != inUse) {
      // Told again, it writes its records and closes the file.
      ASSERT_TRUE(others[i]->Tell() && others[i]->Finished());
    }
    if (cases[i].meanwhile == Meanwhile::OpenedAndHeld) {
      ASSERT_TRUE(others[i]->Tell());
      ASSERT_TRUE(others[i]->Holds(paths[i]));
    }
    ActOnLaterFile(cases[i].meanwhile, paths[i], "", random);
  }
  kill(check.pid, SIGCONT);
  const EntryReport report = ReadEntryReport(WaitHeadless(check, 60s));
  EXPECT_EQ(report.status, 1) << report.output;
  std::map<std::string, std::string> reasons = ReasonsByName(report);
  EXPECT_EQ(reasons[order[0]], updates(5));
  EXPECT_EQ(reasons[order[1]], "new format, 400000 records: a run skips it");
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(reasons[order[i + 2]], cases[i].reason) << report.output;
  }
  for (std::unique_ptr<OtherProgram>& other : others) {
    if (other && cases[&other - others.data()].reason == inUse) {
      EXPECT_TRUE(other->Tell() && other->Finished());
    }
  }
}

// More files than the run may hold descriptors for ahead of their turn: with a descriptor limit
// of 96 (the files ahead keep half of what is left once the run has 64 for itself), 200 files
// are opened ahead a few at a time, and every one is converted.
TEST_F(NoLeaseOpenersTest, FewDescriptorsOpenFewerFilesAheadAndEveryFileIsConverted) {
  if (!Quietly("command -v prlimit")) GTEST_SKIP() << "prlimit is not installed";
  std::mt19937 random(TestSeed());
  const int count = 200;
  std::vector<std::string> olds;
  for (int i = 0; i < count; ++i) {
    olds.push_back(RandomOldLayoutBytes(117 * (1 + i % 7), random));
    const std::string path = directory_ / ("F" + std::to_string(i) + ".LGD");
    WriteFileBytes(path, olds.back());
    ASSERT_EQ(chown(path.c_str(), NobodyUserId(), NobodyGroupId()), 0);
  }
  HeadlessOptions program = ProgramIn(directory_.path());
  program.binary = "/usr/bin/prlimit";
  program.arguments = {"--nofile=96", "/usr/bin/setpriv", "--bounding-set=-lease", ZNUPDAT_BINARY};
  HeadlessRun run = StartHeadless(program);
  HeadlessEnd end = WaitHeadless(run, 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("F" + std::to_string(i));
    EXPECT_TRUE(ReadFileBytes(directory_ / ("F" + std::to_string(i) + ".LGD")) ==
                ReferenceConversion(olds[i]));
  }
}

}  // namespace
