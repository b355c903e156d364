// Many data files: the largest number a 16-bit signed count could give, and more than that, are
// all listed and handled; none is silently left old.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

constexpr int LargestSixteenBitCount = 32767;

// A tmpfs of the test's own mounted on the directory, where the test may mount one (as root):
// converting tens of thousands of files syncs each of them and their directory, which on a
// busy shared disk takes minutes, and what such a test checks is the count, not the disk.
// Elsewhere the files stay on the directory's own file system.
class OwnTmpfs {
 public:
  explicit OwnTmpfs(const std::string& directory) : directory_(directory) {
    mounted_ =
        geteuid() == 0 && mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=1g,mode=0700") == 0;
    std::printf("files on %s\n",
                mounted_ ? "a tmpfs of the test's own" : "the temporary directory");
  }
  ~OwnTmpfs() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  OwnTmpfs(const OwnTmpfs&) = delete;
  OwnTmpfs& operator=(const OwnTmpfs&) = delete;

 private:
  std::string directory_;
  bool mounted_ = false;
};

TEST(HeadlessManyFiles, TheLargestSixteenBitCountIsListedAndHandledInFull) {
  std::mt19937 random(TestSeed());
  const TemporaryDirectory temporary("znu-many");
  const std::string& directory = temporary.path();
  // Five old records and a piece: read as the new layout they hold three whole records, so a
  // record that holds its own day number by chance (one in 65,536) cannot make the file
  // doubtful, as it can in a file of two, where the bytes cannot tell it from a stale record.
  const std::string oldBytes = RandomOldLayoutBytes(OldRecordBytes * 5 + 70, random);
  const std::string converted = ReferenceConversion(RandomOldLayoutBytes(OldRecordBytes, random));
  WriteFileBytes(directory + "/OLD.LGD", oldBytes);
  for (int i = 1; i < LargestSixteenBitCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/C%05d.LGD", i);
    WriteFileBytes(directory + name, converted);
  }

  HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(60));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_EQ(end.output, "");
  EXPECT_TRUE(ReadFileBytes(directory + "/OLD.LGD") == ReferenceConversion(oldBytes));
  std::vector<std::string> names = DirectoryNames(directory);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(LargestSixteenBitCount));
  int changed = 0;
  for (const std::string& name : names) {
    if (name != "OLD.LGD" && ReadFileBytes(directory + "/" + name) != converted) ++changed;
  }
  EXPECT_EQ(changed, 0) << "files already converted were changed";
}

// Past the 16-bit signed count: 40,000 old files, every one converted. A count that stopped at
// 32,767 leaves the last 7,233 in the old layout.
TEST(HeadlessManyFiles, FortyThousandOldFilesAreAllConverted) {
  constexpr int FileCount = 40000;
  std::mt19937 random(TestSeed());
  const TemporaryDirectory temporary("znu-40k");
  const std::string& directory = temporary.path();
  const OwnTmpfs memory(directory);
  std::map<std::string, std::string> old;
  for (int i = 0; i < FileCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D%05d.LGD", i);
    // Five or six records, some with a trailing piece: small, and not all alike. Read as the
    // new layout they hold at least three whole records, so a record that holds its own day
    // number by chance (one in 65,536) cannot make the file doubtful, which a run leaves alone.
    old[name] = RandomOldLayoutBytes(OldRecordBytes * (5 + i % 2) + (i % 3) * 40, random);
    WriteFileBytes(directory + "/" + name, old[name]);
  }

  HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(280));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_EQ(end.output, "");
  int notConverted = 0;
  std::string firstNotConverted;
  for (const auto& [name, bytes] : old) {
    if (ReadFileBytes(directory + "/" + name) != ReferenceConversion(bytes)) {
      if (notConverted++ == 0) firstNotConverted = name;
    }
  }
  EXPECT_EQ(notConverted, 0) << "first: " << firstNotConverted;
  EXPECT_EQ(DirectoryNames(directory).size(), static_cast<std::size_t>(FileCount));
}

}  // namespace
