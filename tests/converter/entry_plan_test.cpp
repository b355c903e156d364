// The plan of a listed entry over made-up directories: what a run does with it, and the error it
// stops with, in the order a run asks. Each plan is made twice, as the check makes it (only
// looking) and as a run does (beginning the conversion's watch), and both must be the same; the
// revert's plan, which is only made by looking, once. Run as nobody, so that a directory can be
// closed to the runner and a file can be another user's.
#include "converter/entry_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/run_interruption.h"
#include "converter/convert_file.h"
#include "platform/file_openers.h"
#include "platform/signals.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/test_files.h"

namespace {

struct Expected {
  EntryAction action;
  StopCause stopCause = StopCause::None;
  int runError = 0;
  ReplacementBar bar = ReplacementBar::None;
  LeftAlone leftAlone = LeftAlone::No;
  bool unopened = false;
};

// The plan in words, for the messages of a failing case.
std::string Describe(const EntryPlan& plan) {
  static const char* const actions[] = {"pass over", "not begun",   "convert", "skip",
                                        "empty",     "leave alone", "stop"};
  static const char* const causes[] = {"",
                                       " (cannot open)",
                                       " (barred)",
                                       " (scratch refused)",
                                       " (no scratch name)",
                                       " (too large)"};
  static const char* const bars[] = {"", ", in use", ", fixed in place", ", read-only",
                                     ", another user's"};
  std::string words = actions[static_cast<int>(plan.action)];
  words += causes[static_cast<int>(plan.stopCause)];
  if (plan.runError != 0) words += " with " + std::to_string(plan.runError);
  words += bars[static_cast<int>(plan.bar)];
  if (plan.leftAlone == LeftAlone::InUseByAnotherProgram) words += " left alone in use";
  if (plan.leftAlone == LeftAlone::OwnedByAnotherUser) words += " left alone as another's";
  if (plan.unopened) words += " unopened";
  return words;
}

std::string Describe(const Expected& expected) {
  EntryPlan plan;
  plan.action = expected.action;
  plan.stopCause = expected.stopCause;
  plan.runError = expected.runError;
  plan.bar = expected.bar;
  plan.leftAlone = expected.leftAlone;
  plan.unopened = expected.unopened;
  return Describe(plan);
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

enum class Owner { Runner, Root };

// Starts a process of nobody's that opens the file (with flags) and keeps it open until it is
// killed; its process id once the file is open, or -1.
pid_t HoldOpenAsNobody(const std::string& path, int flags) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // Dumpable again after the change of user, as a program nobody starts is: its open files
    // are nobody's to look at.
    const bool opened = setgid(static_cast<gid_t>(NobodyGroupId())) == 0 &&
                        setuid(static_cast<uid_t>(NobodyUserId())) == 0 &&
                        prctl(PR_SET_DUMPABLE, 1) == 0 && open(path.c_str(), flags) >= 0;
    [[maybe_unused]] ssize_t told = write(ready[1], opened ? "1" : "0", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool opened = pid > 0 && read(ready[0], &byte, 1) == 1 && byte == '1';
  close(ready[0]);
  if (!opened && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return opened ? pid : -1;
}

struct Made {
  const char* name;
  std::string bytes;
  mode_t mode = 0644;
  Owner owner = Owner::Runner;
  off_t sparseLength = 0;  // when not 0, the bytes are followed by a hole up to this length
};

struct PlanCase {
  const char* label;
  std::vector<Made> files;
  MatchingFile listed;
  Expected expected;
  mode_t directoryMode = 0777;   // 0555: the runner may not create the scratch file
  bool stopAsked = false;        // Ctrl+C was pressed before the entry's turn
  bool heldOpen = false;         // another program of the runner's has the file open for writing
  bool readOnlyMedium = false;   // the directory is a file system mounted read-only
  bool leasedElsewhere = false;  // another process holds a write lease on the listed file
  bool readElsewhere = false;    // another program of the runner's has it open for reading only
  PlanWay way = PlanWay::Upgrade;
};

class EntryPlanTest : public InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
  }

  std::string OldBytes(std::size_t records) { return RandomOldLayoutBytes(records * 117, random_); }

  // Makes the case's directory and files, then plans the listed entry in a child running as
  // nobody: both ways, each line of its output one plan, and for a plan a run converts, the
  // conversion it hands over to.
  std::string PlanInChild(const PlanCase& c, int caseNumber) {
    const std::string directory = directory_ + "/" + std::to_string(caseNumber);
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    if (c.readOnlyMedium) {
      EXPECT_EQ(mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    }
    for (const Made& made : c.files) {
      const std::string path = directory + "/" + made.name;
      WriteWholeFile(path, made.bytes);
      if (made.sparseLength != 0) {
        EXPECT_EQ(truncate(path.c_str(), made.sparseLength), 0);
      }
      const uid_t user = made.owner == Owner::Root ? 0 : static_cast<uid_t>(NobodyUserId());
      const gid_t group = made.owner == Owner::Root ? 0 : static_cast<gid_t>(NobodyGroupId());
      EXPECT_EQ(chown(path.c_str(), user, group), 0);
      EXPECT_EQ(chmod(path.c_str(), made.mode), 0);
    }
    EXPECT_EQ(chmod(directory.c_str(), c.directoryMode), 0);
    if (c.readOnlyMedium) {
      EXPECT_EQ(mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
          << strerror(errno);
    }
    const std::string listedPath = directory + "/" + c.listed.name;
    int held = -1;
    if (c.leasedElsewhere) held = open(listedPath.c_str(), O_RDONLY);
    // A program of the runner's own (nobody's), so that the check may look into it as the run's
    // lease sees it.
    pid_t holder = -1;
    if (c.heldOpen || c.readElsewhere) {
      holder = HoldOpenAsNobody(listedPath, c.heldOpen ? O_WRONLY : O_RDONLY);
      EXPECT_GT(holder, 0) << "the other program could not open the file";
    }
    // The holder is told to give the lease back (by SIGIO, ignored here) and never does.
    if (c.leasedElsewhere) {
      signal(SIGIO, SIG_IGN);
      EXPECT_EQ(fcntl(held, F_SETLEASE, F_WRLCK), 0) << strerror(errno);
    }
    const std::vector<std::string> before = DirectoryNames(directory);
    const ChildResult child = RunInChild([&] {
      if (setgid(static_cast<gid_t>(NobodyGroupId())) != 0 ||
          setuid(static_cast<uid_t>(NobodyUserId())) != 0 || chdir(directory.c_str()) != 0) {
        _exit(1);
      }
      if (held >= 0) close(held);  // the parent's opening stays
      if (c.stopAsked) {
        InstallSignalHandling();
        BeginInterruptibleWork();
        std::raise(SIGINT);
      }
      // The one handle the process keeps for its looks at other holders' leases is opened
      // before the descriptors are counted: a plan leaves no file of its own open.
      LeaseHeldElsewhere(0, 0);
      std::string output;
      std::vector<PlanLook> looks = {PlanLook::LookOnly, PlanLook::BeginWatch};
      if (c.way == PlanWay::Revert) looks = {PlanLook::LookOnly};
      for (PlanLook look : looks) {
        const int descriptors = OpenDescriptors();
        const EntryPlan plan = PlanListedEntry(c.listed, look, c.way);
        output += Describe(plan);
        if (OpenDescriptors() != descriptors) output += ", a file left open";
        if (look == PlanLook::BeginWatch && plan.action == EntryAction::Convert) {
          const ConversionEnd end = ConvertWatchedDataFile(plan.file, plan.verdict);
          if (end.interrupted || end.leftAlone != LeftAlone::No) output += ", not converted";
        }
        output += "\n";
      }
      std::fputs(output.c_str(), stdout);
      std::fflush(stdout);
    });
    if (held >= 0) close(held);
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    const std::vector<std::string> after = DirectoryNames(directory);
    if (c.readOnlyMedium) umount2(directory.c_str(), MNT_DETACH);
    EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    EXPECT_EQ(after, before) << "nothing left but the data files";
    if (c.expected.action == EntryAction::Convert && c.way == PlanWay::Upgrade) {
      EXPECT_TRUE(ReadWholeFile(directory + "/" + c.listed.name) ==
                  ReferenceConversion(c.files.front().bytes))
          << "the run's plan hands the open file over to its conversion";
    }
    return child.output;
  }

  std::mt19937 random_{17};
};

MatchingFile Listed(const char* name, bool regularFile = true, bool shortName = true) {
  return MatchingFile{name, shortName, regularFile};
}

// Listed as another user's entry.
MatchingFile OthersListed(const char* name) {
  return MatchingFile{name, true, true, false};
}

TEST_F(EntryPlanTest, EachEntryIsPlannedAsARunMeetsItFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: to run as nobody and to mount a file system";
  const std::string old = OldBytes(3);
  const std::string converted = ReferenceConversion(OldBytes(4));
  // Zero bytes read as the old layout; converted, this many would pass 4 GiB.
  constexpr off_t Large = 3700000000;
  const std::vector<PlanCase> cases = {
      {"old layout", {{"A.LGD", old}}, Listed("A.LGD"), {EntryAction::Convert}},
      {"not a regular file", {}, Listed("A.LGD", false), {EntryAction::PassOver}},
      {"no DOS name: never opened, though it would not open",
       {},
       Listed("a long name.lgd", true, false),
       {EntryAction::PassOver}},
      {"passed over even after a stop was asked",
       {},
       Listed("A.LGD", false),
       {EntryAction::PassOver},
       0777,
       true},
      {"a stop asked before its turn: not opened",
       {},
       Listed("GONE.LGD"),
       {EntryAction::NotBegun},
       0777,
       true},
      {"gone since the listing",
       {},
       Listed("GONE.LGD"),
       {EntryAction::Stop, StopCause::CannotOpen, 53}},
      {"unreadable",
       {{"A.LGD", old, 0600, Owner::Root}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::CannotOpen, 75}},
      {"empty, read-only, in a closed directory: nothing to convert",
       {{"A.LGD", "", 0444}},
       Listed("A.LGD"),
       {EntryAction::Empty},
       0555},
      {"new layout, read-only, in a closed directory: skipped",
       {{"A.LGD", converted, 0444}},
       Listed("A.LGD"),
       {EntryAction::Skip},
       0555},
      {"new layout with a torn end: left alone for its layout",
       {{"A.LGD", converted + std::string(50, 'x')}},
       Listed("A.LGD"),
       {EntryAction::LeaveAlone}},
      {"read-only",
       {{"A.LGD", old, 0444}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::Barred, 75, ReplacementBar::ReadOnly}},
      {"read-only in a closed directory: the file's own bar comes first",
       {{"A.LGD", old, 0444}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::Barred, 75, ReplacementBar::ReadOnly},
       0555},
      {"in a closed directory",
       {{"A.LGD", old}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::ScratchRefused, 75},
       0555},
      {"another user's, in a closed directory: left alone before the directory is asked",
       {{"A.LGD", old, 0644, Owner::Root}},
       Listed("A.LGD"),
       {EntryAction::LeaveAlone, StopCause::None, 0, ReplacementBar::OwnedByAnotherUser,
        LeftAlone::OwnedByAnotherUser},
       0555},
      {"another user's and read-only: the run stops",
       {{"A.LGD", old, 0444, Owner::Root}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::Barred, 75, ReplacementBar::ReadOnly}},
      {"open for writing in another program, in a closed directory: left alone, the run goes on",
       {{"A.LGD", old, 0644}},
       Listed("A.LGD"),
       {EntryAction::LeaveAlone, StopCause::None, 0, ReplacementBar::InUseByAnotherProgram,
        LeftAlone::InUseByAnotherProgram},
       0555,
       false,
       true},
      {"on a read-only medium",
       {{"A.LGD", old}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::ScratchRefused, 70},
       0777,
       false,
       false,
       true},
      {"read-only on a read-only medium: the file's own bar comes first",
       {{"A.LGD", old, 0444}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::Barred, 75, ReplacementBar::ReadOnly},
       0777,
       false,
       false,
       true},
      {"over 4 GiB once converted",
       {{"A.LGD", "", 0644, Owner::Runner, Large}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::TooLarge, 63}},
      {"over 4 GiB in a closed directory: the scratch file is refused first",
       {{"A.LGD", "", 0644, Owner::Runner, Large}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::ScratchRefused, 75},
       0555},
      // A viewer, a backup, a check: reading the file bars nothing.
      {.label = "open for reading only in another program: converted",
       .files = {{"A.LGD", old}},
       .listed = Listed("A.LGD"),
       .expected = {EntryAction::Convert},
       .readElsewhere = true},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.label);
    const int number = static_cast<int>(&c - cases.data());
    const std::string expected = Describe(c.expected);
    const std::string output = PlanInChild(c, number);
    EXPECT_EQ(output,
              expected + "\n" + expected +
                  (c.expected.action == EntryAction::Convert ? ", a file left open\n" : "\n"));
  }
}

// Nobody but the runner stops a run: another user's entry that the runner may not read, or that
// is gone or no longer a file when its turn comes, is left alone without being read, as is a file
// another program holds a lease on (the opening never waits for it). The runner's own file in
// the same state still stops the run.
TEST_F(EntryPlanTest, OthersEntriesAndLeasedFilesAreLeftAloneUnopened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: to run as nobody and to lease another's file";
  const std::string old = OldBytes(3);
  const Expected othersLeftAlone{EntryAction::LeaveAlone,
                                 StopCause::None,
                                 0,
                                 ReplacementBar::None,
                                 LeftAlone::OwnedByAnotherUser,
                                 true};
  const std::vector<PlanCase> cases = {
      {"another user's, unreadable",
       {{"A.LGD", old, 0600, Owner::Root}},
       OthersListed("A.LGD"),
       othersLeftAlone},
      {"another user's, gone since the listing", {}, OthersListed("GONE.LGD"), othersLeftAlone},
      {"the runner's own, gone since the listing",
       {},
       Listed("GONE.LGD"),
       {EntryAction::Stop, StopCause::CannotOpen, 53}},
      {"listed as the runner's own, unreadable now",
       {{"A.LGD", old, 0600, Owner::Root}},
       Listed("A.LGD"),
       {EntryAction::Stop, StopCause::CannotOpen, 75}},
      {.label = "leased by another program",
       .files = {{"A.LGD", old}},
       .listed = Listed("A.LGD"),
       .expected = {EntryAction::LeaveAlone, StopCause::None, 0, ReplacementBar::None,
                    LeftAlone::InUseByAnotherProgram, true},
       .leasedElsewhere = true},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string expected = Describe(c.expected);
    EXPECT_EQ(PlanInChild(c, static_cast<int>(&c - cases.data())),
              expected + "\n" + expected + "\n");
  }
}

// The revert's plan, made as its check makes it: the same order of refusals as a run's, in the
// other direction. A file to turn back in a directory that takes no scratch file is where the
// revert stops (75, and 70 on a read-only medium), as the revert itself does.
TEST_F(EntryPlanTest, TheRevertIsPlannedInTheSameOrder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: to run as nobody and to mount a file system";
  const std::string old = OldBytes(3);
  const std::string converted = ReferenceConversion(OldBytes(4));
  std::string withText = converted;
  withText[119 + 5] = 'x';  // the first record's added text in use
  const auto revert = [](PlanCase c) {
    c.way = PlanWay::Revert;
    return c;
  };
  const std::vector<PlanCase> cases = {
      revert({"new layout: turned back",
              {{"A.LGD", converted}},
              Listed("A.LGD"),
              {EntryAction::Convert}}),
      revert({"old layout: skipped", {{"A.LGD", old}}, Listed("A.LGD"), {EntryAction::Skip}}),
      revert({"empty", {{"A.LGD", ""}}, Listed("A.LGD"), {EntryAction::Empty}}),
      revert({"added text in use, in a closed directory: left alone",
              {{"A.LGD", withText}},
              Listed("A.LGD"),
              {EntryAction::LeaveAlone},
              0555}),
      revert({"in a closed directory",
              {{"A.LGD", converted}},
              Listed("A.LGD"),
              {EntryAction::Stop, StopCause::ScratchRefused, 75},
              0555}),
      revert({"read-only in a closed directory: the file's own bar comes first",
              {{"A.LGD", converted, 0444}},
              Listed("A.LGD"),
              {EntryAction::Stop, StopCause::Barred, 75, ReplacementBar::ReadOnly},
              0555}),
      revert({"on a read-only medium",
              {{"A.LGD", converted}},
              Listed("A.LGD"),
              {EntryAction::Stop, StopCause::ScratchRefused, 70},
              0777,
              false,
              false,
              true}),
      revert({"another user's",
              {{"A.LGD", converted, 0644, Owner::Root}},
              Listed("A.LGD"),
              {EntryAction::LeaveAlone, StopCause::None, 0, ReplacementBar::OwnedByAnotherUser,
               LeftAlone::OwnedByAnotherUser}}),
      revert({"another user's, unreadable",
              {{"A.LGD", converted, 0600, Owner::Root}},
              OthersListed("A.LGD"),
              {EntryAction::LeaveAlone, StopCause::None, 0, ReplacementBar::None,
               LeftAlone::OwnedByAnotherUser, true}}),
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PlanInChild(c, 100 + static_cast<int>(&c - cases.data())),
              Describe(c.expected) + "\n");
  }
}

}  // namespace
