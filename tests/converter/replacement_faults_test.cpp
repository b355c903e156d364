// The replacement of a data file with each of its steps failing in turn, through the file
// operations' fault seam: the failures no real setup makes on demand (a sync, a rename, the
// directory sync, a close that reports a lost write), and beside them those a full disk or a
// failing medium make at the other steps.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "platform/system_calls.h"
#include "support/old_layout.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

class ReplacementFaults : public InTempDirectory {};

bool IsDirectory(int fd) {
  struct stat info {};
  return SystemFileCalls.fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

bool OpenForWriting(int fd) {
  return (SystemFileCalls.fcntl(fd, F_GETFL, 0) & O_ACCMODE) != O_RDONLY;
}

// The replacements: each fails at one step, the way the system reports that step's failure.
void FailCreate() {
  FileCalls.open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0) return errno = ENOSPC, -1;  // no room for another entry
    return SystemFileCalls.open(path, flags, mode);
  };
}
void FailReserve() {
  FileCalls.fallocate = [](int, int, off_t, off_t) { return errno = ENOSPC, -1; };
}
void FailWrite() {
  FileCalls.pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return errno = EIO, -1; };
}
void FailSync() {
  FileCalls.fsync = [](int fd) {
    if (!IsDirectory(fd)) return errno = ENOSPC, -1;  // a delayed allocation that found no room
    return SystemFileCalls.fsync(fd);
  };
}
void FailRename() {
  FileCalls.rename = [](const char*, const char*) { return errno = EIO, -1; };
}
void FailDirectorySync() {
  FileCalls.fsync = [](int fd) {
    if (IsDirectory(fd)) return errno = EIO, -1;
    return SystemFileCalls.fsync(fd);
  };
}
void FailClose() {
  FileCalls.close = [](int fd) {
    const bool written = OpenForWriting(fd);
    SystemFileCalls.close(fd);               // the descriptor is gone whatever close reports
    if (written) return errno = ENOSPC, -1;  // the last write did not reach the medium
    return 0;
  };
}

// Every step of a replacement failing in turn ends the run with that failure's number, and
// the data file holds its complete old content when the failure comes before the rename, its
// complete conversion after it. The scratch file of a failed conversion stays until the next
// run in the directory removes it (ScratchFileName); after the rename it is the data file.
TEST_F(ReplacementFaults, EachStepFailingInTurnLeavesTheDataFileWhole) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(40 * 117 + 60, random);
  const std::string converted = ReferenceConversion(old);
  const struct {
    const char* step;
    void (*fail)();
    int exitStatus;
    bool renamed;      // the data file holds its conversion
    bool scratchLeft;  // VUZ.TMP is still there
  } cases[] = {
      {"create", FailCreate, 67, false, false},
      {"reserve space", FailReserve, 61, false, true},
      {"write", FailWrite, 57, false, true},
      {"sync", FailSync, 61, false, true},
      {"rename", FailRename, 57, false, true},
      {"directory sync", FailDirectorySync, 57, true, false},
      {"close", FailClose, 61, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    WriteWholeFile("D.LGD", old);
    ChildResult child = RunInChild([&] {
      c.fail();
      ConvertFile("D.LGD");
    });
    EXPECT_EQ(child.exitStatus, c.exitStatus) << child.output;
    EXPECT_TRUE(child.output.starts_with("\r\nError " + std::to_string(c.exitStatus) + " occurred"))
        << child.output;
    EXPECT_TRUE(ReadWholeFile("D.LGD") == (c.renamed ? converted : old));
    const Names left = c.scratchLeft ? Names{"D.LGD", ScratchFileName} : Names{"D.LGD"};
    EXPECT_EQ(DirectoryNames(), left);
    unlink(ScratchFileName.c_str());
  }
  // Without a replacement the same file converts.
  WriteWholeFile("D.LGD", old);
  ChildResult child = RunInChild([] { ConvertFile("D.LGD"); });
  EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
  EXPECT_TRUE(ReadWholeFile("D.LGD") == converted);
}

}  // namespace
