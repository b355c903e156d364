#include "replacement/run_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/run_error.h"
#include "console/run_names.h"
#include "platform/dir_search.h"
#include "platform/system_calls.h"
#include "replacement/replacement_test_files.h"
#include "support/data_directory_lock.h"

namespace {

class RunLock : public InReplacementDirectory {};

// Another process that takes the directory's lock as a run does and holds it until it is let go
// (at the latest when it goes out of scope).
class LockHolder {
 public:
  // Forks the holder and waits until it holds the lock (`took` says so when it does not).
  void Start(const char* took) {
    ASSERT_EQ(pipe(ready_), 0);
    ASSERT_EQ(pipe(release_), 0);
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ == 0) {
      LockDataDirectory();
      char byte = 'L';
      if (write(ready_[1], &byte, 1) != 1) _exit(1);
      if (read(release_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready_[0], &byte, 1), 1) << took;
  }
  // Lets the holder end and waits until it has.
  void Release() {
    if (pid_ <= 0) return;
    ASSERT_EQ(write(release_[1], "x", 1), 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~LockHolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// One run per directory: while one process holds the lock, another ends with 70 at once; when
// the first ends, the lock is free again. Another directory has its own lock.
TEST_F(RunLock, OneRunPerDirectory) {
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.Start("the first process took the lock"));
  ChildResult second = RunInChild([] { LockDataDirectory(); });
  EXPECT_EQ(second.exitStatus, RunErrorWriteProtectedOrSharing);
  EXPECT_TRUE(second.output.starts_with("\r\nError 70 occurred")) << second.output;
  // It ends at the taking itself, before its look at the other runs' lock files: a run that
  // went on to that look without the lock would, if the first ended in between, work here
  // with no lock of its own while a third run could take one.
  ChildResult taking = RunInChild([] { TakeDataDirectoryLock(); });
  EXPECT_EQ(taking.exitStatus, RunErrorWriteProtectedOrSharing) << taking.output;
  ASSERT_EQ(mkdir("other", 0755), 0);
  ChildResult elsewhere = RunInChild([] {
    if (chdir("other") == 0) LockDataDirectory();
  });
  EXPECT_EQ(elsewhere.exitStatus, ChildBodyReturned) << elsewhere.output;

  ASSERT_NO_FATAL_FAILURE(holder.Release());
  ChildResult after = RunInChild([] { LockDataDirectory(); });
  EXPECT_EQ(after.exitStatus, ChildBodyReturned) << after.output;
}

// Lists the directory (".", or another) to its end, as the run's listing does.
void SearchToTheEnd(const char* directory) {
  if (OpenDirSearch(directory) != DirSearchStatus::Found) return;
  DirSearchEntry entry;
  while (ReadDirSearch(entry) == DirSearchStatus::Found) {
  }
  CloseDirSearch();
}

// The directories opened from here on, each a line "@opendir" on the child's output.
void NoteDirectoriesOpened() {
  FileCalls.opendir = [](const char* path) {
    std::printf("@opendir\n");
    std::fflush(stdout);
    return SystemFileCalls.opendir(path);
  };
}

int LinesOf(const std::string& output, const std::string& line) {
  int count = 0;
  for (std::size_t at = output.find(line); at != std::string::npos;
       at = output.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// A run that takes the lock file of another number than a run already under way (an entry the
// runs did not make held the first name when that one started), then lists the directory and
// takes the other runs' lock files from that listing, sees the other run and ends with 70,
// without listing again. A listing of another directory is none of this one's: the look lists
// the directory itself.
TEST_F(RunLock, AnotherRunsLockIsSeenInTheRunsListing) {
  WriteWholeFile("VUZ.LCK", "mine");  // the first run goes on to the next name
  LockHolder holder;
  ASSERT_NO_FATAL_FAILURE(holder.Start("the first run took its lock"));
  ASSERT_TRUE(FileExists("VUZ00001.LCK"));
  ASSERT_EQ(unlink("VUZ.LCK"), 0);  // the next run takes the first name
  ASSERT_EQ(mkdir("sub", 0755), 0);
  const struct {
    const char* what;
    const char* listed;
    int opened;  // directories the look at the other runs opens
  } cases[] = {
      {"the run's listing of its directory", ".", 0},
      {"a listing of another directory", "sub", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const char* listed = c.listed;
    ChildResult second = RunInChild([listed] {
      TakeDataDirectoryLock();
      if (!FileExists("VUZ.LCK")) _exit(3);
      SearchToTheEnd(listed);
      TakeSequenceNamesFromListing(true);
      NoteDirectoriesOpened();
      EndIfAnotherRunHere();
    });
    EXPECT_EQ(second.exitStatus, RunErrorWriteProtectedOrSharing) << second.output;
    EXPECT_EQ(LinesOf(second.output, "@opendir\n"), c.opened) << second.output;
    EXPECT_EQ(FileExists("VUZ.LCK"), false) << "the second run's lock file went with it";
  }
  ASSERT_NO_FATAL_FAILURE(holder.Release());
}

// The run's lock is a file of its own, private and empty, removed when the program ends. A lock
// file a killed run left is taken again; an entry of the name that is not such a file (another
// spelling, other content, a link) stays, and the next numbered name is used.
TEST_F(RunLock, TheLockFileIsTheRunsOwnAndGoesAtTheEnd) {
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

}  // namespace
