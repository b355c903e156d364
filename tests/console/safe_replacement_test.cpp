#include "console/safe_replacement.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/record_transform.h"
#include "console/run_error.h"
#include "support/extended_attributes.h"
#include "support/headless_run.h"
#include "support/test_files.h"

namespace {

using Names = std::vector<std::string>;

constexpr int Data = 1;
constexpr int Scratch = 2;

class SafeReplacement : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

void EmptyWorkingDirectory() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Writes bytes into the open scratch file (records of 1 byte) the way the conversion does:
// through the record transform, from a side file removed again at once.
void WriteScratch(const std::string& bytes) {
  constexpr int Side = 9;
  WriteWholeFile("SIDE.BIN", bytes);
  OpenExistingRecordFile(Side, "SIDE.BIN", 1);
  const RecordFunction copy = [](const char* from, char* to, std::int32_t count) {
    std::memcpy(to, from, static_cast<std::size_t>(count));
  };
  TransformRecords(Side, Scratch, static_cast<std::int64_t>(bytes.size()),
                   RecordTransform{copy, {}});
  CloseFile(Side);
  std::filesystem::remove("SIDE.BIN");
}

// Opens D.LGD and its scratch file and writes the "conversion" into it.
void PrepareReplacement(const std::string& converted) {
  OpenExistingRecordFile(Data, "D.LGD", 1);
  CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
  WriteScratch(converted);
}

// An entry that holds the scratch file's name, of whatever kind, is not the run's to remove: it
// stays as it is, never followed, and the scratch file takes the next free numbered name. The
// same name in other letter cases is somebody's file and stays too.
TEST_F(SafeReplacement, AnEntryOfTheScratchNameStaysAndTheNextNameIsUsed) {
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  const struct {
    const char* what;
    std::function<void()> make;
    const char* scratch;  // the name the scratch file gets
  } entries[] = {
      {"a longer file", [] { WriteWholeFile("VUZ.TMP", std::string(5000, 'L')); }, "VUZ00001.TMP"},
      {"a read-only file",
       [] {
         WriteWholeFile("VUZ.TMP", "ro");
         chmod("VUZ.TMP", 0444);
       },
       "VUZ00001.TMP"},
      {"a link to a file", [] { symlink("elsewhere/victim", "VUZ.TMP"); }, "VUZ00001.TMP"},
      {"a dangling link", [] { symlink("elsewhere/absent", "VUZ.TMP"); }, "VUZ00001.TMP"},
      {"an empty directory", [] { mkdir("VUZ.TMP", 0755); }, "VUZ00001.TMP"},
      {"a FIFO", [] { mkfifo("VUZ.TMP", 0644); }, "VUZ00001.TMP"},
      {"two names taken",
       [] {
         WriteWholeFile("VUZ.TMP", "");
         symlink("elsewhere/victim", "VUZ00001.TMP");
       },
       "VUZ00002.TMP"},
      {"a numbered name taken only", [] { mkdir("VUZ00001.TMP", 0755); }, "VUZ.TMP"},
      {"nothing", [] {}, "VUZ.TMP"},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.what);
    WriteWholeFile("elsewhere/victim", "precious");
    WriteWholeFile("vuz.tmp", "user file one");
    WriteWholeFile("Vuz.Tmp", "user file two");
    WriteWholeFile("D.LGD", "old");
    entry.make();
    struct stat before {};
    const bool planted = lstat("VUZ.TMP", &before) == 0;
    Names names = DirectoryNames();
    PrepareReplacement("new");
    EXPECT_EQ(FileLength(Scratch), 3);
    CloseAllFiles();
    EXPECT_EQ(ReadWholeFile(entry.scratch), "new");
    struct stat after {};
    if (planted) {
      ASSERT_EQ(lstat("VUZ.TMP", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_EQ(ReadWholeFile("vuz.tmp"), "user file one");
    EXPECT_EQ(ReadWholeFile("Vuz.Tmp"), "user file two");
    EXPECT_EQ(ReadWholeFile("elsewhere/victim"), "precious");
    EXPECT_EQ(DirectoryNames("elsewhere"), Names{"victim"});
    names.push_back(entry.scratch);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(DirectoryNames(), names) << "nothing else made or removed";
    for (const char* name : {"VUZ.TMP", "VUZ00001.TMP", "VUZ00002.TMP"}) {
      std::filesystem::remove_all(name);
    }
  }
}

// The scratch file is its creator's alone, whatever the umask, until it takes the data file's
// owner, group and permission bits; then it has exactly those.
TEST_F(SafeReplacement, TheScratchFileHasTheDataFilesPermissionsAndNoWiderOnes) {
  for (mode_t mask : {0000, 0022, 0002}) {
    for (mode_t mode : {0600, 0640, 0604, 0660, 0444 | 0200, 02750}) {
      WriteWholeFile("D.LGD", "old");
      ASSERT_EQ(chmod("D.LGD", mode), 0);
      mode_t previous = umask(mask);
      OpenExistingRecordFile(Data, "D.LGD", 1);
      CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
      umask(previous);
      EXPECT_EQ(ModeOf("VUZ.TMP"), mode) << std::oct << "mode " << mode << ", umask " << mask;
      WriteScratch("new");
      ReplaceFile(Data, Scratch);
      CloseAllFiles();
      EXPECT_EQ(ModeOf("D.LGD"), mode) << std::oct << "mode " << mode << ", umask " << mask;
      EXPECT_EQ(ReadWholeFile("D.LGD"), "new");
    }
  }
}

// Only what this run wrote goes over only what it read. Each change made between the opening
// and the replacement ends the run with 70 and renames nothing.
TEST_F(SafeReplacement, ADataFileChangedDuringItsConversionIsLeftAsItIs) {
  const struct {
    const char* what;
    std::function<void()> change;
    std::string dataAfter;  // the bytes the data file's name then holds
    int runError;
  } cases[] = {
      {"nothing", [] {}, "new", 0},
      {"records appended", [] { std::ofstream("D.LGD", std::ios::app) << "+more"; },
       "old-content+more", RunErrorWriteProtectedOrSharing},
      {"cut shorter", [] { truncate("D.LGD", 3); }, "old", RunErrorWriteProtectedOrSharing},
      {"rewritten at the same size", [] { WriteWholeFile("D.LGD", "OLD-CONTENT"); }, "OLD-CONTENT",
       RunErrorWriteProtectedOrSharing},
      {"newer file saved by rename",
       [] {
         WriteWholeFile("SAVE.TMP", "newer save");
         rename("SAVE.TMP", "D.LGD");
       },
       "newer save", RunErrorWriteProtectedOrSharing},
      {"link swapped in",
       [] {
         WriteWholeFile("OTHER", "other file");
         rename("OTHER", "D.LGD.target");
         unlink("D.LGD");
         symlink("D.LGD.target", "D.LGD");
       },
       "other file", RunErrorWriteProtectedOrSharing},
      {"removed", [] { unlink("D.LGD"); }, "", RunErrorWriteProtectedOrSharing},
      {"scratch name taken by another file",
       [] {
         WriteWholeFile("X", "intruder");
         rename("X", "VUZ.TMP");
       },
       "old-content", RunErrorWriteProtectedOrSharing},
      {"made read-only", [] { chmod("D.LGD", 0444); }, "old-content", RunErrorAccessDenied},
  };
  for (const auto& c : cases) {
    WriteWholeFile("D.LGD", "old-content");
    ChildResult child = RunInChild([&] {
      PrepareReplacement("new");
      c.change();
      ReplaceFile(Data, Scratch);
    });
    int status = child.exitStatus == ChildBodyReturned ? 0 : child.exitStatus;
    EXPECT_EQ(status, c.runError) << c.what << ": " << child.output;
    EXPECT_EQ(ReadWholeFile("D.LGD"), c.dataAfter) << c.what;
    EmptyWorkingDirectory();
  }
}

// A data file whose replacement would be refused, or whose owner or group the runner cannot
// give the new file, is refused before anything is written: 75, no scratch file left.
TEST_F(SafeReplacement, AFileThatCannotKeepItsOwnerOrGroupIsRefusedUntouched) {
  WriteWholeFile("RO.LGD", "read-only");
  ASSERT_EQ(chmod("RO.LGD", 0444), 0);
  ChildResult readOnly = RunInChild([] {
    OpenExistingRecordFile(Data, "RO.LGD", 1);
    CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
  });
  EXPECT_EQ(readOnly.exitStatus, RunErrorAccessDenied) << readOnly.output;
  EXPECT_EQ(DirectoryNames(), Names{"RO.LGD"});
  ASSERT_EQ(unlink("RO.LGD"), 0);

  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
  const uid_t nobody = NobodyUserId();
  const gid_t nogroup = NobodyGroupId();
  ASSERT_EQ(chmod(".", 0777), 0);
  // Another user's file cannot keep its owner through a file this user makes: it is left alone
  // before anything is created. A group this user is not in cannot be given: 75, no file left.
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    int exitStatus;
  } cases[] = {
      {"group member, not the owner", 0, nogroup, ChildBodyReturned},
      {"owner, not in the group", nobody, 0, RunErrorAccessDenied},
  };
  for (const auto& c : cases) {
    WriteWholeFile("G.LGD", "shared logbook");
    ASSERT_EQ(chown("G.LGD", c.owner, c.group), 0);
    ASSERT_EQ(chmod("G.LGD", 0660), 0);
    ChildResult child = RunInChild([] {
      if (setgroups(0, nullptr) != 0 || setgid(NobodyGroupId()) != 0 ||
          setuid(NobodyUserId()) != 0) {
        _exit(ChildBodyReturned + 1);
      }
      OpenExistingRecordFile(Data, "G.LGD", 1);
      if (CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data) != LeftAlone::OwnedByAnotherUser) {
        _exit(ChildBodyReturned + 2);
      }
    });
    EXPECT_EQ(child.exitStatus, c.exitStatus) << c.what << ": " << child.output;
    EXPECT_EQ(DirectoryNames(), Names{"G.LGD"}) << c.what;
    EXPECT_EQ(ReadWholeFile("G.LGD"), "shared logbook") << c.what;
  }
}

// Extended attributes, the ACL among them, come with the new file; one the directory gave the
// scratch file by itself (from its default ACL) and the data file lacks does not.
TEST_F(SafeReplacement, ExtendedAttributesAndAclsAreKeptExactly) {
  WriteWholeFile("A.LGD", "old");
  const std::string acl = PosixAccessAcl(12345, 4);
  if (setxattr("A.LGD", "user.logbook", "station 7", 9, 0) != 0 ||
      setxattr("A.LGD", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes or ACLs: " << strerror(errno);
  }
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteWholeFile("sub/B.LGD", "old");
  ASSERT_EQ(setxattr("sub", "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  ASSERT_NE(ExtendedAttribute("sub/B.LGD", "system.posix_acl_access"), acl)
      << "B has no ACL of its own";

  OpenExistingRecordFile(Data, "A.LGD", 1);
  CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
  WriteScratch("new");
  ReplaceFile(Data, Scratch);
  CloseAllFiles();
  OpenExistingRecordFile(Data, "sub/B.LGD", 1);
  CreateScratchRecordFile(Scratch, "sub/VUZ.TMP", 1, Data);
  EXPECT_EQ(ExtendedAttribute("sub/VUZ.TMP", "system.posix_acl_access"), "")
      << "inherited ACL removed";
  WriteScratch("new");
  ReplaceFile(Data, Scratch);
  CloseAllFiles();

  EXPECT_EQ(ReadWholeFile("A.LGD"), "new");
  EXPECT_EQ(ExtendedAttribute("A.LGD", "user.logbook"), "station 7");
  EXPECT_EQ(ExtendedAttribute("A.LGD", "system.posix_acl_access"), acl);
  EXPECT_EQ(ModeOf("A.LGD"), 0660u) << "the mask is the group bits";
  EXPECT_EQ(ReadWholeFile("sub/B.LGD"), "new");
  EXPECT_EQ(ExtendedAttribute("sub/B.LGD", "system.posix_acl_access"), "");
}

// A conversion whose last record would start at or past the 4 GiB position limit is refused
// before anything is written or allocated.
TEST_F(SafeReplacement, AConversionPastThePositionLimitIsRefusedBeforeAnyWrite) {
  WriteWholeFile("D.LGD", "old");
  const std::int64_t firstTooMany = (std::int64_t{1} << 32) / 164 + 2;  // last starts >= 2^32
  ChildResult child = RunInChild([&] {
    OpenExistingRecordFile(Data, "D.LGD", 117);
    CreateScratchRecordFile(Scratch, "VUZ.TMP", 164, Data);
    // A second name keeps the scratch file's inode for a look after the refusal.
    if (link("VUZ.TMP", "KEPT") != 0) _exit(ChildBodyReturned + 1);
    ReserveRecords(Scratch, firstTooMany);
  });
  EXPECT_EQ(child.exitStatus, RunErrorBadRecordNumber) << child.output;
  EXPECT_EQ(DirectoryNames(), (Names{"D.LGD", "KEPT"})) << "the scratch file is removed";
  struct stat scratch {};
  ASSERT_EQ(stat("KEPT", &scratch), 0);
  EXPECT_EQ(scratch.st_size, 0);
  EXPECT_EQ(scratch.st_blocks, 0) << "no space allocated";

  ChildResult fits = RunInChild([&] {
    OpenExistingRecordFile(Data, "D.LGD", 117);
    CreateScratchRecordFile(Scratch, "VUZ.TMP", 164, Data);
    ReserveRecords(Scratch, 1000);
  });
  EXPECT_EQ(fits.exitStatus, ChildBodyReturned) << fits.output;
}

// One run per directory: while one process holds the lock, another ends with 70 at once; when
// the first ends, the lock is free again. Another directory has its own lock.
TEST_F(SafeReplacement, OneRunPerDirectory) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  std::fflush(stdout);
  pid_t holder = fork();
  if (holder == 0) {
    LockDataDirectory();
    char byte = 'L';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    if (read(release[0], &byte, 1) < 0) _exit(1);
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the first process took the lock";
  ChildResult second = RunInChild([] { LockDataDirectory(); });
  EXPECT_EQ(second.exitStatus, RunErrorWriteProtectedOrSharing);
  EXPECT_TRUE(second.output.starts_with("\r\nError 70 occurred")) << second.output;
  ASSERT_EQ(mkdir("other", 0755), 0);
  ChildResult elsewhere = RunInChild([] {
    if (chdir("other") == 0) LockDataDirectory();
  });
  EXPECT_EQ(elsewhere.exitStatus, ChildBodyReturned) << elsewhere.output;

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  ChildResult after = RunInChild([] { LockDataDirectory(); });
  EXPECT_EQ(after.exitStatus, ChildBodyReturned) << after.output;
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace

namespace {

// The run's lock is a file of its own, private and empty, removed when the program ends. A lock
// file a killed run left is taken again; an entry of the name that is not such a file (another
// spelling, other content, a link) stays, and the next numbered name is used.
TEST_F(SafeReplacement, TheLockFileIsTheRunsOwnAndGoesAtTheEnd) {
  const struct {
    const char* what;
    std::function<void()> make;
    const char* lockName;
  } cases[] = {
      {"nothing there", [] {}, "VUZ.LCK"},
      {"a lock file a killed run left",
       [] {
         WriteWholeFile("VUZ.LCK", "");
         chmod("VUZ.LCK", 0600);
       },
       "VUZ.LCK"},
      {"the user's file of the name", [] { WriteWholeFile("VUZ.LCK", "mine"); }, "VUZ00001.LCK"},
      {"a link of the name", [] { symlink("D.LGD", "VUZ.LCK"); }, "VUZ00001.LCK"},
      {"a file open to everybody",
       [] {
         WriteWholeFile("VUZ.LCK", "");
         chmod("VUZ.LCK", 0666);
       },
       "VUZ00001.LCK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyWorkingDirectory();
    WriteWholeFile("D.LGD", "data");
    c.make();
    Names before = DirectoryNames();
    const std::string lockName = c.lockName;
    ChildResult run = RunInChild([&lockName] {
      LockDataDirectory();
      struct stat info {};
      if (lstat(lockName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) _exit(101);
      if ((info.st_mode & 0777) != 0600 || info.st_size != 0) _exit(102);
      EndProgram();
    });
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    if (lockName == "VUZ.LCK") std::erase(before, "VUZ.LCK");
    EXPECT_EQ(DirectoryNames(), before) << "the lock file went at the end; the rest stays";
  }
}

// Scratch files of the user's own go: VUZ.TMP whatever it holds (a run killed just after the
// exchange of names leaves the replaced data file there), a numbered one when a conversion
// wrote it or it is empty. Everything else of those names, and every other spelling, stays.
TEST_F(SafeReplacement, OnlyTheUsersOwnLeftoversOfTheScratchNamesAreRemoved) {
  WriteWholeFile("VUZ.TMP", "old records of a replaced data file");
  WriteWholeFile("VUZ00001.TMP", "");
  WriteWholeFile("VUZ00002.TMP", "anything else");
  WriteWholeFile("vuz00003.tmp", "converted");
  WriteWholeFile("VUZ0004.TMP", "converted");  // four digits: no name of the sequence
  WriteWholeFile("VUZ00005.TMP", "converted");
  ASSERT_EQ(link("VUZ00005.TMP", "SECOND.NAM"), 0);
  ASSERT_EQ(mkdir("VUZ00006.TMP", 0755), 0);
  ASSERT_EQ(symlink("VUZ.TMP", "VUZ00007.TMP"), 0);
  static int asked = 0;
  asked = 0;
  RemoveScratchLeftovers(Scratch, "VUZ.TMP", 1, [](int fileNumber) {
    ++asked;
    std::string bytes(static_cast<std::size_t>(FileLength(fileNumber)), '\0');
    ReadRecords(fileNumber, 1, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes == "converted";
  });
  EXPECT_EQ(asked, 1) << "asked of VUZ00002.TMP only: VUZ.TMP of the user's goes whatever it holds";
  EXPECT_EQ(DirectoryNames(), (Names{"SECOND.NAM", "VUZ00002.TMP", "VUZ00005.TMP", "VUZ00006.TMP",
                                     "VUZ00007.TMP", "VUZ0004.TMP", "vuz00003.tmp"}));
  // The file number is free again.
  OpenExistingRecordFile(Scratch, "SECOND.NAM", 1);
}

}  // namespace
