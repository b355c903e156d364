#include "replacement/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/run_error.h"
#include "replacement/replacement_test_files.h"

namespace {

class RunLock : public InReplacementDirectory {};

// One run per directory: while one process holds the lock, another ends with 70 at once; when
// the first ends, the lock is free again. Another directory has its own lock.
TEST_F(RunLock, OneRunPerDirectory) {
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
