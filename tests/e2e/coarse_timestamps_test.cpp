// A file system with 1-second timestamps (ext4 made with 128-byte inodes, loop-mounted), a run
// that can take no lease on the data file (root without CAP_LEASE, on another user's file), and
// an edit of the same size during the conversion that leaves size and modification time as
// they were, made through a shared mapping another program made before the run and no longer
// holds a descriptor for (so no look at the processes' descriptors and no opening watch sees
// it): the content tells the run, which ends with 70 and leaves the edited file as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class CoarseTimestampsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    if (!Quietly("command -v mkfs.ext4") || !Quietly("command -v setpriv")) {
      GTEST_SKIP() << "mkfs.ext4 or setpriv is not installed";
    }
    image_ = work_ / "coarse.img";
    mountPoint_ = work_ / "coarse";
    ASSERT_EQ(mkdir(mountPoint_.c_str(), 0755), 0);
    ASSERT_TRUE(Quietly("truncate -s 256M " + image_ + " && mkfs.ext4 -q -I 128 " + image_));
    if (!Quietly("mount -o loop " + image_ + " " + mountPoint_)) {
      GTEST_SKIP() << "the image could not be loop-mounted";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  TemporaryDirectory work_{"znu-coarse"};
  std::string image_, mountPoint_;
  bool mounted_ = false;
};

TEST_F(CoarseTimestampsTest, AnEditOfTheSameSizeWithinTheSameSecondIsSeen) {
  std::mt19937 random(TestSeed());
  const std::string path = mountPoint_ + "/EDITED.LGD";
  const std::string old = RandomOldLayoutBytes(117 * 400000, random);  // 47 MB
  HeadlessOptions program = ProgramIn(mountPoint_);
  program.binary = "/usr/bin/setpriv";
  program.arguments = {"--bounding-set=-lease", ZNUPDAT_BINARY};
  // The edit is made within the tick of the file's last change: its modification time is set
  // back to that tick after it, as an edit in the same second leaves it. The run must open the
  // file within that tick too, or the time alone would tell it that the file was not changed
  // since: an attempt whose run came later (a very busy machine) starts afresh.
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    unlink((mountPoint_ + "/VUZ.TMP").c_str());
    WriteFileBytes(path, old);
    ASSERT_EQ(chown(path.c_str(), NobodyUserId(), NobodyGroupId()), 0);
    // Written just after a second begins: the whole of the run's tick to come.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::this_thread::sleep_for(1s - (now % 1s) + 20ms);
    const timespec written[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), written, 0), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(before.st_mtim.tv_nsec, 0) << "1-second timestamps";

    // The other program's mapping of the whole file; its descriptor is closed at once.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, old.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    ASSERT_EQ(close(fd), 0);

    HeadlessRun run = StartHeadless(program);
    // The first records are converted (read, and written to the scratch file): an edit of them
    // now is one the conversion did not see.
    const std::string scratchPath = mountPoint_ + "/VUZ.TMP";
    for (;;) {
      ASSERT_TRUE(HeadlessRunning(run)) << DescribeEnd(WaitHeadless(run, 1s));
      const int scratch = open(scratchPath.c_str(), O_RDONLY);
      char first[164] = {};
      const bool written = scratch >= 0 && pread(scratch, first, sizeof first, 0) == 164 &&
                           std::any_of(first, first + 164, [](char c) { return c != 0; });
      if (scratch >= 0) close(scratch);
      if (written) break;
    }
    ASSERT_TRUE(StopProcess(run.pid));
    struct stat data {};
    ASSERT_EQ(stat(path.c_str(), &data), 0);
    const bool exchanged = data.st_size != static_cast<off_t>(old.size());
    // The run's watch, which comes before its scratch file, began within the file's tick (taken
    // as 2 seconds on a file system of whole-second times) only if this is still within it.
    if (std::chrono::system_clock::now() >= std::chrono::system_clock::time_point(
                                                std::chrono::seconds(before.st_mtim.tv_sec) + 2s) ||
        exchanged) {  // or the names were exchanged already
      munmap(mapped, old.size());
      kill(run.pid, SIGCONT);
      WaitHeadless(run, 60s);
      continue;
    }
    // The other program changes one record in place through its mapping and syncs it, within
    // the same second.
    const std::string edit(117, 'E');
    std::memcpy(static_cast<char*>(mapped) + 117 * 1000, edit.data(), edit.size());
    ASSERT_EQ(msync(mapped, old.size(), MS_SYNC), 0);
    ASSERT_EQ(munmap(mapped, old.size()), 0);
    const timespec sameTick[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), sameTick, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    kill(run.pid, SIGCONT);
    HeadlessEnd end = WaitHeadless(run, 60s);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_EQ(after.st_size, before.st_size);

    EXPECT_TRUE(end.exited && end.status == 70) << DescribeEnd(end);
    EXPECT_TRUE(IsReportOf(end.output, 70)) << DescribeEnd(end);
    std::string expected = old;
    expected.replace(117 * 1000, 117, edit);
    EXPECT_TRUE(ReadFileBytes(path) == expected) << "the edited file stays as it is";
    EXPECT_EQ(DirectoryNames(mountPoint_), (std::vector<std::string>{"EDITED.LGD", "lost+found"}))
        << "no scratch file left";
    return;
  }
  FAIL() << "no run opened the file within the second of its last change";
}

}  // namespace
