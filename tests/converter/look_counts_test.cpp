// --check, --revert --check and --revert list their directory once: the data files, and from the
// same listing the lock files of other runs and what runs cut short left under the scratch
// file's names, each entry looked at again by its name. The checks look through the other
// processes' open files once for as many files as are opened ahead of their turn together,
// not once for each file. What they say stays what it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/record_files.h"
#include "converter/check_mode.h"
#include "converter/convert_named_file.h"
#include "converter/program_in_child.h"
#include "converter/revert_mode.h"
#include "platform/system_calls.h"
#include "support/old_layout.h"
#include "support/test_files.h"

namespace {

class LookCounts : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

// The directories opened from here on, each a line "@opendir PATH" on the child's output.
void NoteDirectoriesOpened() {
  FileCalls.opendir = [](const char* path) {
    std::printf("@opendir %s\n", path);
    std::fflush(stdout);
    return SystemFileCalls.opendir(path);
  };
}

// The output without the lines of NoteDirectoriesOpened, how many of those opened "." (the
// listings) and how many "/proc" (the looks through the other processes).
struct Output {
  std::string lines;
  int listings = 0;
  int processLooks = 0;
};

Output Split(const std::string& output) {
  Output split;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    end = end == std::string::npos ? output.size() : end + 1;
    const std::string line = output.substr(at, end - at);
    if (line == "@opendir .\n") {
      ++split.listings;
    } else if (line == "@opendir /proc\n") {
      ++split.processLooks;
    } else if (line.rfind("@opendir ", 0) != 0) {
      split.lines += line;
    }
    at = end;
  }
  return split;
}

enum class Mode { Check, RevertCheck, Revert };

// A directory a run cut short left: two old files, one converted file, the lock file noting
// the scratch name (with staleLock), the scratch file left under it (the converted file's
// bytes, which a data file holds), and an entry of the next scratch name no run noted.
void MakeLeftDirectory(bool staleLock) {
  std::mt19937 random(11);
  WriteWholeFile("A.LGD", RandomOldLayoutBytes(117 * 6, random));
  WriteWholeFile("B.LGD", RandomOldLayoutBytes(117 * 3, random));
  WriteWholeFile("NEW.LGD", RandomOldLayoutBytes(117 * 5, random));
  ASSERT_EQ(ConvertFile("NEW.LGD"), LeftAlone::No);
  CloseAllFiles();
  WriteWholeFile("VUZ.TMP", ReadWholeFile("NEW.LGD"));
  WriteWholeFile("VUZ00001.TMP", ReadWholeFile("B.LGD"));
  if (staleLock) {
    WriteWholeFile("VUZ.LCK", "VUZ.TMP     \n");
    ASSERT_EQ(chmod("VUZ.LCK", 0600), 0);
  }
}

std::string Sorted(std::string lines) {
  std::vector<std::string> each;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at) + 1;
    each.push_back(lines.substr(at, end - at));
    at = end;
  }
  std::sort(each.begin(), each.end());
  std::string joined;
  for (const std::string& line : each) joined += line;
  return joined;
}

// Each mode in a directory a run cut short: one listing of it (the revert's look for its own
// lock file's name lists it once more where an entry holds that name, as a run's does), and the
// lines, in directory order, of every entry that listing holds.
TEST_F(LookCounts, EachModeListsTheDirectoryOnce) {
  const struct {
    const char* what;
    Mode mode;
    bool staleLock;
    int listings;
    int status;
    std::string lines;  // sorted: the data files come in directory order
  } cases[] = {
      {"--check", Mode::Check, true, 1, 1,
       "A.LGD         old format, 6 records: a run updates it\n"
       "B.LGD         old format, 3 records: a run updates it\n"
       "NEW.LGD       new format, 5 records: a run skips it\n"
       "Summary: 3 listed, 2 to update, 1 up to date.\n"
       "VUZ.TMP       left by a run or revert cut short: a run removes it\n"
       "VUZ00001.TMP  not known as a run's leftover: a run keeps it\n"},
      {"--revert --check", Mode::RevertCheck, true, 1, 1,
       "A.LGD         old format: a revert skips it\n"
       "B.LGD         old format: a revert skips it\n"
       "NEW.LGD       new format, 5 records: a revert turns it back\n"
       "Summary: 3 listed, 1 to revert, 2 in the old format.\n"
       "VUZ.TMP       left by a run or revert cut short: a revert removes it\n"
       "VUZ00001.TMP  not known as a run's leftover: a revert keeps it\n"},
      {"--revert, no lock file left", Mode::Revert, false, 1, 0,
       "A.LGD         old format: skipped\n"
       "B.LGD         old format: skipped\n"
       "NEW.LGD       new format, 5 records: turned back to the old format\n"
       "Summary: 3 listed, 1 reverted, 2 in the old format.\n"
       "VUZ.TMP       not known as a run's leftover: kept\n"
       "VUZ00001.TMP  not known as a run's leftover: kept\n"},
      {"--revert, the lock file left", Mode::Revert, true, 2, 0,
       "A.LGD         old format: skipped\n"
       "B.LGD         old format: skipped\n"
       "NEW.LGD       new format, 5 records: turned back to the old format\n"
       "Summary: 3 listed, 1 reverted, 2 in the old format.\n"
       "VUZ.TMP       left by a run or revert cut short: removed\n"
       "VUZ00001.TMP  not known as a run's leftover: kept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = std::string("case") + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    MakeLeftDirectory(c.staleLock);
    const Mode mode = c.mode;
    const ChildResult child = RunInChild([mode] {
      NoteDirectoriesOpened();
      if (mode == Mode::Check) RunCheck();
      RunRevert(mode == Mode::Revert ? RevertAction::Revert : RevertAction::Check);
    });
    const Output output = Split(child.output);
    EXPECT_EQ(output.listings, c.listings) << child.output;
    EXPECT_EQ(child.exitStatus, c.status) << child.output;
    EXPECT_EQ(Sorted(output.lines), c.lines);
    // What was said is what was done: only the revert removes the noted leftover.
    EXPECT_EQ(FileExists("VUZ.TMP"), !(c.mode == Mode::Revert && c.staleLock));
    EXPECT_TRUE(FileExists("VUZ00001.TMP"));
    ASSERT_EQ(chdir(".."), 0);
  }
}

// The run's process notes each listing of its directory as a byte on this descriptor (a file
// of the test's, outside the data directory, inherited by the fork).
int ListingsNoted = -1;

void RunNotingListings(int count, const char* const* arguments) {
  FileCalls.opendir = [](const char* path) {
    if (std::string_view(path) == "." && write(ListingsNoted, ".", 1) != 1) _exit(125);
    return SystemFileCalls.opendir(path);
  };
  RunProgram(count, arguments);
}

// A whole run lists its directory once too, with its lock held: the data files, the lock files
// of any other run and what runs cut short left all come from that one listing.
TEST_F(LookCounts, TheRunListsTheDirectoryOnce) {
  ASSERT_EQ(mkdir("data", 0700), 0);
  ASSERT_EQ(chdir("data"), 0);
  MakeLeftDirectory(false);
  ASSERT_EQ(chdir(".."), 0);
  const std::string converted = ReferenceConversion(ReadWholeFile("data/A.LGD"));
  ListingsNoted = open("listings", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  ASSERT_GE(ListingsNoted, 0);
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(here, nullptr);
  HeadlessOptions run = InProcessRun(std::string(here) + "/data");
  std::free(here);
  run.entry = RunNotingListings;
  const HeadlessEnd end = RunHeadless(run);
  close(ListingsNoted);
  ASSERT_TRUE(end.exited) << DescribeEnd(end);
  EXPECT_EQ(ReadWholeFile("listings"), ".") << DescribeEnd(end);
  EXPECT_EQ(ReadWholeFile("data/A.LGD"), converted) << "the run went through";
}

// Many files, each of which the checks look at the other processes for (a run would replace
// them): the first file's look is its own, and once it is made the files after it are opened
// ahead of their turn, LargestFilesAhead at a time, one look serving each such batch. Files
// that no run would replace need no look. Every file is still reported as a run (or a revert)
// would find it, and none changes.
TEST_F(LookCounts, TheChecksLookThroughTheOtherProcessesOnceForManyFiles) {
  rlimit descriptors{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  // Room for a whole batch ahead: half of what is left once 64 are kept.
  const rlim_t wanted = 64 + 2 * LargestFilesAhead;
  if (descriptors.rlim_max < wanted) GTEST_SKIP() << "no room for a batch of files ahead";
  constexpr int Files = 300;
  std::mt19937 random(5);
  const std::string old = RandomOldLayoutBytes(117 * 2, random);
  for (int i = 0; i < Files; ++i) WriteWholeFile("F" + std::to_string(i) + ".LGD", old);
  ASSERT_EQ(mkdir("new", 0700), 0);
  ASSERT_EQ(chdir("new"), 0);
  for (int i = 0; i < Files; ++i) {
    const std::string name = "F" + std::to_string(i) + ".LGD";
    WriteWholeFile(name, old);
    ASSERT_EQ(ConvertFile(name), LeftAlone::No);
    CloseAllFiles();
  }
  const std::string converted = ReadWholeFile("F0.LGD");
  ASSERT_EQ(chdir(".."), 0);
  const int batches =
      (Files - 1 + static_cast<int>(LargestFilesAhead) - 1) / static_cast<int>(LargestFilesAhead);
  const struct {
    const char* what;
    Mode mode;
    const char* directory;
    int processLooks;
    const char* line;  // the end of every entry's line
    const std::string* bytes;
  } cases[] = {
      {"--check of old files", Mode::Check, ".", 1 + batches,
       "old format, 2 records: a run updates it\n", &old},
      {"--revert --check of new files", Mode::RevertCheck, "new", 1 + batches,
       "new format, 2 records: a revert turns it back\n", &converted},
      {"--check of new files, which a run skips", Mode::Check, "new", 0,
       "new format, 2 records: a run skips it\n", &converted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chdir(c.directory), 0);
    const Mode mode = c.mode;
    const ChildResult child = RunInChild([mode, wanted, descriptors] {
      const rlimit room{wanted, descriptors.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &room) != 0) _exit(99);
      NoteDirectoriesOpened();
      if (mode == Mode::Check) RunCheck();
      RunRevert(RevertAction::Check);
    });
    const Output output = Split(child.output);
    EXPECT_EQ(output.processLooks, c.processLooks);
    EXPECT_EQ(child.exitStatus, mode == Mode::Check && c.processLooks == 0 ? 0 : 1);
    int reported = 0;
    for (std::size_t at = 0; (at = output.lines.find(c.line, at)) != std::string::npos; ++at) {
      ++reported;
    }
    EXPECT_EQ(reported, Files) << output.lines;
    for (int i = 0; i < Files; ++i) {
      ASSERT_TRUE(ReadWholeFile("F" + std::to_string(i) + ".LGD") == *c.bytes) << i;
    }
    ASSERT_EQ(chdir(c.directory == std::string(".") ? "." : ".."), 0);
  }
}

}  // namespace
