// The listing of the data files failing while a run holds its lock, and in the check, through
// the file operations' fault seam: the directory cannot be opened for a device failure, or its
// reading fails before any entry or part-way. (A directory that may not be read, and an entry whose
// status cannot be read, are real setups: the end-to-end listing tests make them.)
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>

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
#include "platform/system_calls.h"
#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/old_layout.h"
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

}  // namespace
