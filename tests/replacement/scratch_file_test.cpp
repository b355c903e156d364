#include "replacement/scratch_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "platform/system_calls.h"
#include "replacement/exchange.h"
#include "replacement/replacement_test_files.h"
#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/headless_run.h"
#include "support/open_record_file.h"

namespace {

class ScratchFile : public InReplacementDirectory {};

// An entry that holds the scratch file's name, of whatever kind, is not the run's to remove: it
// stays as it is, never followed, and the scratch file takes the next free numbered name. The
// same name in other letter cases is somebody's file and stays too.
TEST_F(ScratchFile, AnEntryOfTheScratchNameStaysAndTheNextNameIsUsed) {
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

// The names the lock file was made to note, recorded through the seam: each write at the start of
// a descriptor open on a lock file's name, its first word.
std::vector<std::string> NotesWritten;

ssize_t RecordingNotes(int fd, const void* bytes, size_t count, off_t offset) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t got = readlink(link, target, sizeof target - 1);
  if (got > 0 && offset == 0 &&
      std::string(target, static_cast<std::size_t>(got)).ends_with(".LCK")) {
    const std::string note(static_cast<const char*>(bytes), count);
    NotesWritten.push_back(note.substr(0, note.find_first_of(" \n")));
  }
  return SystemFileCalls.pwrite(fd, bytes, count, offset);
}

class ScratchFileUnderLock : public InReplacementDirectory {
 protected:
  void SetUp() override {
    InReplacementDirectory::SetUp();
    NotesWritten.clear();
    FileCalls.pwrite = RecordingNotes;
    LockDataDirectory();
  }
  void TearDown() override {
    CloseAllFiles();
    UnlockDataDirectory();
    FileCalls = SystemFileCalls;
    InReplacementDirectory::TearDown();
  }
};

// A kill leaves the lock file's note, which tells the next run which entry a run made. Under
// the lock, a scratch name is noted only when no entry held it just before: an entry of the
// first name makes the creation note and take the next one, never the first. Once a name is
// noted (each file of a run takes it in turn), an entry made there before the next creation is
// refused by the creation itself, stays as it is, and the next name is noted and taken.
TEST_F(ScratchFileUnderLock, TheNoteNeverNamesAnEntryTheRunDidNotMake) {
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  WriteWholeFile("elsewhere/victim", "precious");
  WriteWholeFile("D.LGD", "old");
  const struct {
    const char* what;
    std::function<void()> before;  // what is made before the creation
    const char* created;           // the name the scratch file gets, the one noted for it
    const char* notes;             // what the lock file is made to note for it
  } steps[] = {
      {"an entry holds the first name", [] { mkdir("VUZ.TMP", 0755); }, "VUZ00001.TMP",
       "VUZ00001.TMP"},
      {"the first name free again", [] { rmdir("VUZ.TMP"); }, "VUZ.TMP", "VUZ.TMP"},
      {"the noted name is free", [] {}, "VUZ.TMP", ""},
      {"a link made in the noted name", [] { symlink("elsewhere/victim", "VUZ.TMP"); },
       "VUZ00001.TMP", "VUZ00001.TMP"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    NotesWritten.clear();
    OpenExistingRecordFile(Data, "D.LGD", 1);
    EXPECT_EQ(CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data), LeftAlone::No);
    struct stat made {};
    EXPECT_TRUE(lstat(step.created, &made) == 0 && S_ISREG(made.st_mode)) << "the scratch file";
    const std::vector<std::string> expected =
        *step.notes == '\0' ? std::vector<std::string>{} : std::vector<std::string>{step.notes};
    EXPECT_EQ(NotesWritten, expected);
    AbandonScratchFile(Scratch);
    CloseFile(Data);
  }
  struct stat link {};
  ASSERT_EQ(lstat("VUZ.TMP", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the planted link stays";
  EXPECT_EQ(ReadWholeFile("elsewhere/victim"), "precious");
  EXPECT_EQ(ReadWholeFile("D.LGD"), "old");
}

// The scratch file is its creator's alone, whatever the umask, until it takes the data file's
// owner, group and permission bits; then it has exactly those.
TEST_F(ScratchFile, TheScratchFileHasTheDataFilesPermissionsAndNoWiderOnes) {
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

// A data file whose replacement would be refused, or whose owner or group the runner cannot
// give the new file, is refused before anything is written: 75, no scratch file left.
TEST_F(ScratchFile, AFileThatCannotKeepItsOwnerOrGroupIsRefusedUntouched) {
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

}  // namespace
