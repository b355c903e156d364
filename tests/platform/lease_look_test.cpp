#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/file_openers.h"
#include "support/files.h"
#include "support/temporary_directory.h"

namespace {

// Each look at the other processes' leases sees them as they are then: a lease another process
// takes after an earlier look, and gives up before a later one, is seen only while it holds.
TEST(LeaseLook, EachLookSeesTheLeasesAsTheyAreThen) {
  const TemporaryDirectory temporary("znu-lease-look");
  const std::string path = temporary.path() + "/LEASED.LGD";
  WriteFileBytes(path, std::string(117, 'x'));
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  FileIdentity identity;
  ASSERT_EQ(FileHandleIdentity(file, identity), FileError::None);
  // A lock of this process's own on another file: the list of locks is never empty.
  const int other = open(temporary.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  EXPECT_FALSE(LeaseHeldElsewhere(identity.device, identity.inode)) << "nobody holds one yet";

  int taken[2], release[2], released[2];
  ASSERT_EQ(pipe(taken), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(released), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int held = open(path.c_str(), O_RDONLY);
    char byte = fcntl(held, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (write(taken[1], &byte, 1) != 1 || read(release[0], &byte, 1) != 1) _exit(2);
    byte = fcntl(held, F_SETLEASE, F_UNLCK) == 0 ? 'y' : 'n';
    if (write(released[1], &byte, 1) != 1) _exit(2);
    if (read(release[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(taken[0], &byte, 1), 1);
  if (byte != 'y') {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no lease can be had here";
  }
  EXPECT_TRUE(LeaseHeldElsewhere(identity.device, identity.inode))
      << "the lease taken since the first look";
  ASSERT_EQ(write(release[1], "g", 1), 1);
  ASSERT_EQ(read(released[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(LeaseHeldElsewhere(identity.device, identity.inode)) << "the lease given up since";
  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  close(file);
  close(other);
  for (int fd : {taken[0], taken[1], release[0], release[1], released[0], released[1]}) close(fd);
}

}  // namespace
