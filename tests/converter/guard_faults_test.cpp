// The run's guards failing through the file operations' fault seam, in ways no real setup makes
// on demand: the run lock's lock call, the lease on the data file, and the look at the file
// system that decides the workers. (A directory already locked by another run, a file another
// process holds open with its lease granted, and a read-only directory are real setups: the
// console and end-to-end tests make them.)
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "converter/leftover_content.h"
#include "platform/system_calls.h"
#include "replacement/left_alone.h"
#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/old_layout.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

class GuardFaults : public InTempDirectory {};

// The replacements: each fails one call, the way the system reports it.
void FailLockWithDeviceError() {
  FileCalls.fcntl_lock = [](int fd, int command, struct flock* lock) {
    if (command == F_OFD_SETLK) return errno = EIO, -1;
    return SystemFileCalls.fcntl_lock(fd, command, lock);
  };
}
// The kernel's lock table is full, or a remote lock manager does not answer.
void FailLockForWantOfLocks() {
  FileCalls.fcntl_lock = [](int fd, int command, struct flock* lock) {
    if (command == F_OFD_SETLK) return errno = ENOLCK, -1;
    return SystemFileCalls.fcntl_lock(fd, command, lock);
  };
}
// A lease refused for a reason the run does not know: it looks for the openers itself.
void FailLease() {
  FileCalls.fcntl = [](int fd, int command, int argument) {
    if (command == F_SETLEASE && argument != F_UNLCK) return errno = ENOMEM, -1;
    return SystemFileCalls.fcntl(fd, command, argument);
  };
}
void FailFileSystemLook() {
  FileCalls.fstatfs = [](int, struct statfs*) { return errno = EIO, -1; };
}

// A run over one data file, as the main flow makes it: the lock, the conversion, the unlock.
// The child's body returns only when the conversion comes back with `expected`.
void RunOver(void (*fail)(), LeftAlone expected) {
  fail();
  LockDataDirectory();
  RemoveLeftoverScratchFiles();
  if (ConvertFile("D.LGD") != expected) _exit(ChildBodyReturned + 1);
  UnlockDataDirectory();
}

// Each failure ends the run with the truth, and the data file holds its whole old content or
// its whole conversion; neither the lock file nor a scratch file is left.
TEST_F(GuardFaults, EachGuardFailingEndsTheRunTruthfullyAndLeavesTheDataFileWhole) {
  std::mt19937 random(TestSeed());
  // Blocks enough for several workers where the file system allows them.
  const std::string old = RandomOldLayoutBytes(70000 * 117 + 11, random);
  const std::string converted = ReferenceConversion(old);
  const struct {
    const char* what;
    void (*fail)();
    bool openElsewhere;  // another process has the data file open throughout
    int exitStatus;
    LeftAlone leftAlone;
    bool convertedAfter;
  } cases[] = {
      {"the lock call failing", FailLockWithDeviceError, false, RunErrorDeviceFault, LeftAlone::No,
       false},
      // As on a file system without locks: nothing to take, and the run goes on.
      {"no locks to be had", FailLockForWantOfLocks, false, ChildBodyReturned, LeftAlone::No, true},
      {"the lease refused, nobody else has the file open", FailLease, false, ChildBodyReturned,
       LeftAlone::No, true},
      {"the lease refused, another process has the file open", FailLease, true, ChildBodyReturned,
       LeftAlone::InUseByAnotherProgram, false},
      // One worker, as on a file system not known to take parallel writes.
      {"the file system's type unknown", FailFileSystemLook, false, ChildBodyReturned,
       LeftAlone::No, true},
  };
  static LeftAlone Expected;
  static void (*Fail)();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile("D.LGD", old);
    const int opener = c.openElsewhere ? SystemFileCalls.open("D.LGD", O_RDONLY, 0) : -1;
    Expected = c.leftAlone;
    Fail = c.fail;
    ChildResult child = RunInChild([] { RunOver(Fail, Expected); });
    if (opener >= 0) SystemFileCalls.close(opener);
    EXPECT_EQ(child.exitStatus, c.exitStatus) << child.output;
    if (c.exitStatus != ChildBodyReturned) {
      EXPECT_TRUE(
          child.output.starts_with("\r\nError " + std::to_string(c.exitStatus) + " occurred"))
          << child.output;
    }
    EXPECT_TRUE(ReadWholeFile("D.LGD") == (c.convertedAfter ? converted : old));
    EXPECT_EQ(DirectoryNames(), Names{"D.LGD"}) << "no lock file and no scratch file left";
    unlink(ScratchFileName.c_str());
    unlink("VUZ.LCK");
  }
}

}  // namespace
