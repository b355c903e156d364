// The listing of the data files failing while a run holds its lock, and in the check, through
// the file operations' fault seam: the directory cannot be opened for a device failure, or its
// reading fails before any entry or part-way; and a directory that may not be read, a real
// setup, with the program run in a child of the test's process. (An entry whose status cannot
// be read is a real setup too: the end-to-end listing tests make it on a damaged disk image.)
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "converter/check_mode.h"
#include "converter/convert_file.h"
#include "converter/leftover_content.h"
#include "converter/listed_files.h"
#include "converter/program_in_child.h"
#include "platform/system_calls.h"
#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/files.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

class ListingFaults : public InTempDirectory {};

bool IsDataFileName(const char* name) {
  const std::size_t length = std::strlen(name);
  return length > 4 && std::strcmp(name + length - 4, ".LGD") == 0;
}

// The replacements: each fails one call of the listing, the way the system reports it.
void FailOpening() {
  FileCalls.opendir = [](const char*) -> DIR* { return errno = EIO, nullptr; };
}
void FailFirstRead() {
  FileCalls.readdir = [](DIR*) -> dirent* { return errno = EIO, nullptr; };
}
// Every entry up to the first data file comes; the read after it fails.
void FailReadAfterADataFile() {
  FileCalls.readdir = [](DIR* stream) -> dirent* {
    static bool dataFileGiven = false;
    if (dataFileGiven) return errno = EIO, nullptr;
    dirent* entry = SystemFileCalls.readdir(stream);
    if (entry != nullptr && IsDataFileName(entry->d_name)) dataFileGiven = true;
    return entry;
  };
}

// A run's start in the directory, as the main flow makes it: the lock, the leftovers, the
// listing. Only the listing's calls fail: the fault comes once the lock is taken, so the test
// also shows that the failure's end removes the lock file.
void ListUnderTheLock(void (*fail)()) {
  LockDataDirectory();
  RemoveLeftoverScratchFiles();
  if (DirectoryNames() != Names{"A.LGD", "B.LGD", "C.LGD", "VUZ.LCK"}) {
    _exit(ChildBodyReturned + 1);  // the lock is not taken as a run takes it
  }
  fail();
  ListDataFiles();
}

// The check, which takes no lock: the same faults from its start on.
void CheckWith(void (*fail)()) {
  fail();
  RunCheck();
}

// Each failure ends the run and the check with 57 (a device failure) before any data file is
// opened: a list that is not whole would pass over data files without a word. The data files
// keep their bytes and neither the lock file nor a scratch file is left.
TEST_F(ListingFaults, AListingThatFailsEndsTheRunAndTheCheckWithTheDeviceFailure) {
  std::mt19937 random(TestSeed());
  const Names data = {"A.LGD", "B.LGD", "C.LGD"};
  std::vector<std::string> old;
  for (std::size_t i = 0; i < data.size(); ++i)
    old.push_back(RandomOldLayoutBytes(117 * 5, random));
  const struct {
    const char* call;
    void (*fail)();
  } cases[] = {
      {"opening the directory", FailOpening},
      {"the first read", FailFirstRead},
      {"a read after a data file", FailReadAfterADataFile},
  };
  for (const auto& c : cases) {
    for (void (*mode)(void (*)()) : {ListUnderTheLock, CheckWith}) {
      SCOPED_TRACE(std::string(c.call) + (mode == CheckWith ? ", check" : ", run"));
      for (std::size_t i = 0; i < data.size(); ++i) WriteWholeFile(data[i], old[i]);
      ChildResult child = RunInChild([&] { mode(c.fail); });
      EXPECT_EQ(child.exitStatus, RunErrorDeviceFault) << child.output;
      EXPECT_TRUE(child.output.starts_with("\r\nError 57 occurred")) << child.output;
      for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_TRUE(ReadWholeFile(data[i]) == old[i]) << data[i] << " changed";
      }
      EXPECT_EQ(DirectoryNames(), data) << "no lock file and no scratch file left";
    }
  }
  // Without a fault the same start lists every data file.
  ChildResult child = RunInChild([] {
    ListUnderTheLock(+[] {});
    Names listed;
    for (const MatchingFile& file : ListDataFiles()) listed.push_back(file.name);
    std::sort(listed.begin(), listed.end());
    if (listed != Names{"A.LGD", "B.LGD", "C.LGD"}) _exit(ChildBodyReturned + 2);
  });
  EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
}

// A directory its user may write in and pass through but not read (mode 0333): it may hold data
// files, which no listing can find. The run and the check end with 75 (access refused), not
// with "no data files" and 0. The run's lock file, which it could make there, is gone again.
TEST(ListingRefusedInProcess, ADirectoryThatMayNotBeReadIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  const TemporaryDirectory temporary("znu-unreadable");
  const std::string& directory = temporary.path();
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 3, random);
  WriteFileBytes(directory + "/A.LGD", old);
  ASSERT_EQ(chown((directory + "/A.LGD").c_str(), NobodyUserId(), NobodyGroupId()), 0);
  ASSERT_EQ(chown(directory.c_str(), NobodyUserId(), NobodyGroupId()), 0);
  ASSERT_EQ(chmod(directory.c_str(), 0333), 0);
  constexpr int RunErrorAccessDenied = 75;
  for (const bool checking : {true, false}) {
    SCOPED_TRACE(checking ? "check" : "run");
    HeadlessOptions options =
        checking ? InProcessProgram(directory, {"--check"}) : InProcessRun(directory);
    options.userId = NobodyUserId();
    options.groupId = NobodyGroupId();
    HeadlessEnd end = RunHeadless(options);
    EXPECT_TRUE(end.exited && end.status == RunErrorAccessDenied) << DescribeEnd(end);
    EXPECT_TRUE(IsReportOf(end.output, RunErrorAccessDenied)) << end.output;
    EXPECT_NE(end.errors.find("the directory may not be read (error 75)"), std::string::npos)
        << end.errors;
    EXPECT_TRUE(ReadFileBytes(directory + "/A.LGD") == old);
    EXPECT_EQ(DirectoryNames(directory), std::vector<std::string>{"A.LGD"});
  }
  chmod(directory.c_str(), 0700);
}

}  // namespace
