// The replacement of a data file with each of its steps failing in turn, through the file
// operations' fault seam: the failures no real setup makes on demand (a sync, a rename, the
// directory sync, a close that reports a lost write), and beside them those a full disk or a
// failing medium make at the other steps.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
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
void FailExchange() {
  FileCalls.renameat2 = [](int, const char*, int, const char*, unsigned) {
    return errno = EIO, -1;
  };
}
// A file system without the exchange of names: a rename takes its place.
void NoExchange() {
  FileCalls.renameat2 = [](int, const char*, int, const char*, unsigned) {
    return errno = EINVAL, -1;
  };
}
void FailRenameWithoutExchange() {
  NoExchange();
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
// complete conversion after it. No scratch file is left: before the exchange of names it is
// removed, after it the replaced file under its name is.
TEST_F(ReplacementFaults, EachStepFailingInTurnLeavesTheDataFileWhole) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(40 * 117 + 60, random);
  const std::string converted = ReferenceConversion(old);
  const struct {
    const char* step;
    void (*fail)();
    int exitStatus;
    bool renamed;  // the data file holds its conversion
  } cases[] = {
      {"create", FailCreate, 67, false},
      {"reserve space", FailReserve, 61, false},
      {"write", FailWrite, 57, false},
      {"sync", FailSync, 61, false},
      {"exchange", FailExchange, 57, false},
      {"rename where names cannot be exchanged", FailRenameWithoutExchange, 57, false},
      {"directory sync", FailDirectorySync, 57, true},
      {"close", FailClose, 61, true},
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
    EXPECT_EQ(DirectoryNames(), Names{"D.LGD"}) << "no scratch file left";
    unlink(ScratchFileName.c_str());
  }
  // Without a replacement the same file converts, and so it does with a rename where the
  // names cannot be exchanged.
  for (void (*calls)() : {+[] {}, NoExchange}) {
    WriteWholeFile("D.LGD", old);
    ChildResult child = RunInChild([&] {
      calls();
      ConvertFile("D.LGD");
    });
    EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    EXPECT_TRUE(ReadWholeFile("D.LGD") == converted);
    EXPECT_EQ(DirectoryNames(), Names{"D.LGD"});
  }
}

// Another program acts in the instant between the last check and the exchange of names: it
// saves a newer file over the data file's name (which breaks no lease), or opens the data file
// for writing. The exchange brings out a file that is not the one read, or one opened
// meanwhile: it is undone at once. The newer save stays under the name and the run ends with
// 70; the opened file stays under its name, left alone, and the run goes on. An opening only
// for reading (a viewer) disturbs nothing: the file is converted. No scratch file is left.
TEST_F(ReplacementFaults, WhatTheExchangeBringsOutIsCheckedAndPutBack) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(30 * 117, random);
  const std::string newer = old.substr(0, 117 * 5) + "saved later";
  const std::string converted = ReferenceConversion(old);
  const struct {
    const char* what;
    void (*meanwhile)();
    int exitStatus;
    const std::string& left;
    LeftAlone leftAlone = LeftAlone::InUseByAnotherProgram;
  } cases[] = {
      {"a newer file saved over the name", [] { SystemFileCalls.rename("D.SAV", "D.LGD"); },
       RunErrorWriteProtectedOrSharing, newer},
      {"the data file opened for writing",
       [] {
         // Not waiting for the lease: the opening is refused, and the lease is broken all the same.
         SystemFileCalls.open("D.LGD", O_WRONLY | O_NONBLOCK, 0);
       },
       ChildBodyReturned, old},
      {"the data file opened for reading", [] { SystemFileCalls.open("D.LGD", O_RDONLY, 0); },
       ChildBodyReturned, converted, LeftAlone::No},
  };
  static LeftAlone ExpectedEnd;
  static void (*Meanwhile)() = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile("D.LGD", old);
    if (c.exitStatus != ChildBodyReturned) WriteWholeFile("D.SAV", newer);
    Meanwhile = c.meanwhile;
    ExpectedEnd = c.leftAlone;
    ChildResult child = RunInChild([&] {
      FileCalls.renameat2 = [](int from, const char* a, int to, const char* b, unsigned flags) {
        if ((flags & RENAME_EXCHANGE) != 0 && Meanwhile != nullptr) {
          Meanwhile();
          Meanwhile = nullptr;
        }
        return SystemFileCalls.renameat2(from, a, to, b, flags);
      };
      if (ConvertFile("D.LGD") != ExpectedEnd) _exit(ChildBodyReturned + 1);
    });
    EXPECT_EQ(child.exitStatus, c.exitStatus) << child.output;
    EXPECT_TRUE(ReadWholeFile("D.LGD") == c.left);
    EXPECT_EQ(DirectoryNames(), Names{"D.LGD"}) << "no scratch file left";
  }
}

}  // namespace
