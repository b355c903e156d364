// The listing of the data files, against the real program: it is whole, or the run and the check
// end with the report of the device failure that kept it from being whole.
//   - An entry whose status cannot be read: a real ext4 image with one inode's checksum spoiled,
//     mounted on a loop device. Reading that entry's status fails as a damaged disk's does. Made
//     once without file types in its directory entries (so the status of each entry must be
//     read to know its kind), and once with them but without a directory index, so that the
//     directory lists its entries in the order they were made, the damaged one after a good one:
//     the listing still reads every status, and nothing is converted.
//   - Data files created while the check lists the directory do not push existing ones out.
// (A directory that may not be read is refused by the program run in the test's process:
// tests/converter/listing_faults_test.cpp.)
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

constexpr int RunErrorDeviceFault = 57;

bool Quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// The output of a shell command, for the few facts debugfs tells.
std::string OutputOf(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
    pclose(pipe);
  }
  return output;
}

// The mkfs.ext4 features of the image: the directory entries without their kinds, or with them
// and in the order the entries were made.
struct ImageFeatures {
  const char* name;
  const char* features;
};

void PrintTo(const ImageFeatures& image, std::ostream* out) {
  *out << image.features;
}

class DamagedEntryTest : public ::testing::TestWithParam<ImageFeatures> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    if (!Quietly("command -v mkfs.ext4 && command -v debugfs && command -v losetup")) {
      GTEST_SKIP() << "mkfs.ext4, debugfs (e2fsprogs) or losetup is missing";
    }
    work_ = MakeTemporaryDirectory("znu-damaged");
    image_ = work_ + "/disk.img";
    mountPoint_ = work_ + "/disk";
    ASSERT_EQ(mkdir(mountPoint_.c_str(), 0755), 0);
    ASSERT_TRUE(Quietly("truncate -s 16M " + image_ + " && mkfs.ext4 -q -b 1024 -N 64 -O " +
                        GetParam().features + " " + image_));
    // The files go in through debugfs, so the image is whole before it is ever mounted.
    std::mt19937 random(TestSeed());
    for (const char* name : {"A.LGD", "BAD.LGD", "C.LGD"}) {
      std::string source = work_ + "/" + name;
      old_[name] = RandomOldLayoutBytes(117 * 4, random);
      WriteFileBytes(source, old_[name]);
      ASSERT_TRUE(Quietly("debugfs -w -R 'write " + source + " " + name + "' " + image_));
    }
    // "Inode 13 is part of block group 0\n\tlocated at block 137, offset 0x0c00"
    std::string where = OutputOf("debugfs -R 'imap BAD.LGD' " + image_ + " 2>/dev/null");
    unsigned long block = 0, offset = 0;
    std::size_t at = where.find("located at block ");
    ASSERT_NE(at, std::string::npos) << where;
    ASSERT_EQ(std::sscanf(where.c_str() + at, "located at block %lu, offset %lx", &block, &offset),
              2)
        << where;
    // Four bytes of the inode's times: its checksum no longer holds, so reading it fails.
    std::fstream disk(image_, std::ios::in | std::ios::out | std::ios::binary);
    disk.seekp(static_cast<std::streamoff>(block * 1024 + offset + 0x30));
    disk.write("\xff\xff\xff\xff", 4);
    disk.close();
    if (!Quietly("mount -o loop,errors=continue " + image_ + " " + mountPoint_)) {
      GTEST_SKIP() << "cannot mount an ext4 image on a loop device here";
    }
    mounted_ = true;
    struct stat status {};
    ASSERT_NE(lstat((mountPoint_ + "/BAD.LGD").c_str(), &status), 0) << "the inode still reads";
  }

  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    if (!work_.empty()) RemoveDirectoryTree(work_);
  }

  std::string work_, image_, mountPoint_;
  std::map<std::string, std::string> old_;
  bool mounted_ = false;
};

// Neither the no-files notice nor a check of no files, and nothing converted: a listing that
// is not whole would pass over data files without a word.
TEST_P(DamagedEntryTest, TheRunAndTheCheckEndWithTheDeviceFailure) {
  HeadlessOptions check = ProgramIn(mountPoint_);
  check.arguments = {"--check"};
  HeadlessEnd checked = RunHeadless(check);
  EXPECT_TRUE(checked.exited && checked.status == RunErrorDeviceFault) << DescribeEnd(checked);
  EXPECT_TRUE(IsReportOf(checked.output, RunErrorDeviceFault)) << checked.output;

  HeadlessOptions revertCheck = ProgramIn(mountPoint_);
  revertCheck.arguments = {"--revert", "--check"};
  HeadlessEnd revertChecked = RunHeadless(revertCheck);
  EXPECT_TRUE(revertChecked.exited && revertChecked.status == RunErrorDeviceFault)
      << DescribeEnd(revertChecked);

  HeadlessEnd run = RunHeadless(ProgramIn(mountPoint_));
  EXPECT_TRUE(run.exited && run.status == RunErrorDeviceFault) << DescribeEnd(run);
  EXPECT_TRUE(IsReportOf(run.output, RunErrorDeviceFault)) << run.output;
  for (const char* name : {"A.LGD", "C.LGD"}) {
    EXPECT_TRUE(ReadFileBytes(mountPoint_ + "/" + name) == old_[name]) << name << " untouched";
  }
  // The run took its lock before the listing; its end removed it, and made no scratch file.
  EXPECT_EQ(DirectoryNames(mountPoint_),
            (std::vector<std::string>{"A.LGD", "BAD.LGD", "C.LGD", "lost+found"}));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DamagedEntryTest,
    ::testing::Values(ImageFeatures{"KindsOnlyInTheStatus", "^filetype,metadata_csum"},
                      ImageFeatures{"KindsInTheDirectoryInOrder", "^dir_index,metadata_csum"}),
    [](const ::testing::TestParamInfo<ImageFeatures>& info) { return info.param.name; });

// While the check reads a directory of 20,000 data files, another process keeps creating new
// ones. Every file that was there throughout is listed, once. (Where the file system lists new
// entries only after the old ones, as tmpfs does, a listing sized by a count taken first loses
// none either; on ext4 it lost some.)
TEST(HeadlessListing, DataFilesCreatedDuringTheListingPushNoneOut) {
  constexpr int Existing = 20000;
  const TemporaryDirectory temporary("znu-growing");
  const std::string& directory = temporary.path();
  std::mt19937 random(TestSeed());
  const std::string converted = ReferenceConversion(RandomOldLayoutBytes(117, random));
  for (int i = 0; i < Existing; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/E%05d.LGD", i);
    WriteFileBytes(directory + name, converted);
  }
  std::atomic<bool> stop = false;
  std::atomic<int> created = 0;
  std::thread creator([&] {
    for (int i = 0; !stop && i < 500000; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "/N%06d.LGD", i);
      WriteFileBytes(directory + name, "");
      ++created;
    }
  });
  while (created < 50) std::this_thread::yield();
  HeadlessOptions check = ProgramIn(directory);
  check.arguments = {"--check"};
  HeadlessEnd end = RunHeadless(check, 120s);
  stop = true;
  creator.join();
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end).substr(0, 2000);

  std::multiset<std::string> listed;
  for (std::size_t start = 0; start < end.output.size();) {
    std::size_t stop = end.output.find('\n', start);
    if (stop == std::string::npos) break;
    listed.insert(end.output.substr(start, end.output.find(' ', start) - start));
    start = stop + 1;
  }
  int missing = 0, twice = 0;
  std::string firstMissing;
  for (int i = 0; i < Existing; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "E%05d.LGD", i);
    std::size_t times = listed.count(name);
    if (times == 0 && missing++ == 0) firstMissing = name;
    if (times > 1) ++twice;
  }
  EXPECT_EQ(missing, 0) << "first " << firstMissing << ", with " << created
                        << " files created meanwhile";
  EXPECT_EQ(twice, 0);
}

}  // namespace
