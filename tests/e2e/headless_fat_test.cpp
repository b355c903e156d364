// A FAT file system, where old logbooks often live (a USB stick): it keeps no owners, no
// permission bits of its own and no extended attributes, and the program converts there all
// the same. The file system is a real FAT image, made with mkfs.vfat and mounted through FUSE
// (fusefat), since the kernel here may have no FAT driver of its own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

// Runs a command with its output discarded; true when it exits with 0.
bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class HeadlessFatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    if (!Quietly("command -v mkfs.vfat") || !Quietly("command -v fusefat")) {
      GTEST_SKIP() << "mkfs.vfat (dosfstools) or fusefat is not installed";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    work_ = MakeTemporaryDirectory("znu-fat");
    image_ = work_ + "/stick.img";
    mountPoint_ = work_ + "/stick";
    ASSERT_EQ(mkdir(mountPoint_.c_str(), 0755), 0);
    ASSERT_TRUE(Quietly("truncate -s 96M " + image_ + " && mkfs.vfat " + image_));
    if (!Quietly("fusefat -o rw+ " + image_ + " " + mountPoint_)) {
      GTEST_SKIP() << "fusefat could not mount the image";
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) {
      // The FUSE daemon may still hold the mount for a moment after the last file is closed.
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (umount2(mountPoint_.c_str(), 0) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    if (!work_.empty()) RemoveDirectoryTree(work_);
  }

  std::string work_, image_, mountPoint_;
  bool mounted_ = false;
};

TEST_F(HeadlessFatTest, DataFilesOnFatAreConverted) {
  std::mt19937 random(TestSeed());
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"A.LGD", 117 * 50 + 30}, {"B.LGD", 117 * 3 + 100}, {"C.LGD", 117 * 9000}};
  for (const auto& [name, length] : files) {
    WriteFileBytes(mountPoint_ + "/" + name, RandomOldLayoutBytes(length, random));
  }
  std::vector<std::string> old;
  for (const auto& file : files) old.push_back(ReadFileBytes(mountPoint_ + "/" + file.first));
  struct stat before {};
  ASSERT_EQ(stat((mountPoint_ + "/A.LGD").c_str(), &before), 0);

  HeadlessEnd end = RunHeadless(ProgramIn(mountPoint_), 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(mountPoint_ + "/" + files[i].first) == ReferenceConversion(old[i]))
        << files[i].first;
  }
  std::vector<std::string> names = DirectoryNames(mountPoint_);
  EXPECT_EQ(names, (std::vector<std::string>{"A.LGD", "B.LGD", "C.LGD"})) << "no scratch file";
  struct stat after {};
  ASSERT_EQ(stat((mountPoint_ + "/A.LGD").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// Through FUSE the conversion runs on one thread: the FAT daemon loses data when it is written
// at several places at once. A file large enough for four workers elsewhere (17 MB) comes back
// as its exact conversion, every byte compared, in each of three runs.
TEST_F(HeadlessFatTest, ALargeFileThroughFuseIsConvertedByteForByte) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 150000, random);
  const std::string expected = ReferenceConversion(old);
  const std::string path = mountPoint_ + "/BIG.LGD";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unlink(path.c_str());  // fusefat cannot cut a file: a new one each time
    WriteFileBytes(path, old);
    HeadlessEnd end = RunHeadless(ProgramIn(mountPoint_), 120s);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    const std::string converted = ReadFileBytes(path);
    ASSERT_EQ(converted.size(), expected.size());
    EXPECT_TRUE(converted == expected)
        << "first difference at byte "
        << std::mismatch(converted.begin(), converted.end(), expected.begin()).first -
               converted.begin();
    EXPECT_EQ(DirectoryNames(mountPoint_), std::vector<std::string>{"BIG.LGD"});
  }
}

}  // namespace

namespace {

// On FAT letter case makes no difference, so the user's own vuz.tmp answers to the scratch
// file's name VUZ.TMP. It is the user's file all the same: it stays, whatever it holds, and the
// run converts under a name of its own.
TEST_F(HeadlessFatTest, TheUsersOwnVuzTmpStays) {
  std::mt19937 random(TestSeed());
  for (const std::string& mine : {std::string("my notes\r\n"), std::string()}) {
    SCOPED_TRACE(mine.empty() ? "empty" : "with notes");
    const std::string old = RandomOldLayoutBytes(117 * 20 + 40, random);
    WriteFileBytes(mountPoint_ + "/LOG.LGD", old);
    unlink((mountPoint_ + "/vuz.tmp").c_str());  // a FUSE FAT may not cut a file: a new one
    WriteFileBytes(mountPoint_ + "/vuz.tmp", mine);
    ASSERT_EQ(ReadFileBytes(mountPoint_ + "/vuz.tmp"), mine);
    HeadlessEnd end = RunHeadless(ProgramIn(mountPoint_), 60s);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(mountPoint_ + "/LOG.LGD") == ReferenceConversion(old));
    EXPECT_EQ(DirectoryNames(mountPoint_), (std::vector<std::string>{"LOG.LGD", "vuz.tmp"}));
    EXPECT_EQ(ReadFileBytes(mountPoint_ + "/vuz.tmp"), mine);
    ASSERT_EQ(unlink((mountPoint_ + "/LOG.LGD").c_str()), 0);
  }
}

}  // namespace
