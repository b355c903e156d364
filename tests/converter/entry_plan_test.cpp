// The plan of a listed entry over made-up directories: what a run does with it, and the error it
// stops with, in the order a run asks. Each plan is made twice, as the check makes it (only
// looking) and as a run does (beginning the conversion's watch), and both must be the same. Run
// as nobody, so that a directory can be closed to the runner and a file can be another user's.
#include "converter/entry_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
};

// The plan in words, for the messages of a failing case.
std::string Describe(const EntryPlan& plan) {
  static const char* const actions[] = {"pass over", "not begun",   "convert", "skip",
                                        "empty",     "leave alone", "stop"};
  static const char* const causes[] = {"", " (cannot open)", " (barred)", " (scratch refused)",
                                       " (too large)"};
  static const char* const bars[] = {"", ", in use", ", fixed in place", ", read-only",
                                     ", another user's"};
  std::string words = actions[static_cast<int>(plan.action)];
  words += causes[static_cast<int>(plan.stopCause)];
  if (plan.runError != 0) words += " with " + std::to_string(plan.runError);
  words += bars[static_cast<int>(plan.bar)];
  if (plan.leftAlone != LeftAlone::No) words += " left alone";
  return words;
}

std::string Describe(const Expected& expected) {
  EntryPlan plan;
  plan.action = expected.action;
  plan.stopCause = expected.stopCause;
  plan.runError = expected.runError;
  plan.bar = expected.bar;
  plan.leftAlone = expected.leftAlone;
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
  mode_t directoryMode = 0777;  // 0555: the runner may not create the scratch file
  bool stopAsked = false;       // Ctrl+C was pressed before the entry's turn
  bool heldOpen = false;        // another process has the listed file open
  bool readOnlyMedium = false;  // the directory is a file system mounted read-only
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
    int held = -1;
    if (c.heldOpen) held = open((directory + "/" + c.listed.name).c_str(), O_RDONLY);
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
      std::string output;
      for (PlanLook look : {PlanLook::LookOnly, PlanLook::BeginWatch}) {
        const int descriptors = OpenDescriptors();
        const EntryPlan plan = PlanListedEntry(c.listed, look);
        output += Describe(plan);
        if (OpenDescriptors() != descriptors) output += ", a file left open";
        if (look == PlanLook::BeginWatch && plan.action == EntryAction::Convert) {
          const ConversionEnd end = ConvertWatchedDataFile();
          if (end.interrupted || end.leftAlone != LeftAlone::No) output += ", not converted";
        }
        output += "\n";
      }
      std::fputs(output.c_str(), stdout);
      std::fflush(stdout);
    });
    if (held >= 0) close(held);
    const std::vector<std::string> after = DirectoryNames(directory);
    if (c.readOnlyMedium) umount2(directory.c_str(), MNT_DETACH);
    EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    EXPECT_EQ(after, before) << "nothing left but the data files";
    if (c.expected.action == EntryAction::Convert) {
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
      {"read-only and open in another program: left alone, the run goes on",
       {{"A.LGD", old, 0444}},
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

}  // namespace
