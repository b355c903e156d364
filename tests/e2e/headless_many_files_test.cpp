// The largest number of data files a 16-bit count could give: the run lists and handles every
// one of them. Most are already converted, so the run stays quick.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/headless_run.h"
#include "support/old_layout.h"

namespace {

constexpr int LargestFileCount = 32767;

TEST(HeadlessManyFiles, TheLargestFileCountIsListedAndHandledInFull) {
  unsigned seed = std::random_device{}();
  std::printf("random seed %u\n", seed);
  std::mt19937 random(seed);
  std::string directory = MakeTemporaryDirectory("znu-many");
  const std::string oldBytes = RandomOldLayoutBytes(OldRecordBytes * 3 + 70, random);
  const std::string converted = ReferenceConversion(RandomOldLayoutBytes(OldRecordBytes, random));
  WriteFileBytes(directory + "/OLD.LGD", oldBytes);
  for (int i = 1; i < LargestFileCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/C%05d.LGD", i);
    WriteFileBytes(directory + name, converted);
  }

  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.keys = "xyz";
  HeadlessEnd end = RunHeadless(options, std::chrono::seconds(60));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_EQ(end.output, "");
  EXPECT_TRUE(ReadFileBytes(directory + "/OLD.LGD") == ReferenceConversion(oldBytes));
  std::vector<std::string> names = DirectoryNames(directory);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(LargestFileCount));
  int changed = 0;
  for (const std::string& name : names) {
    if (name != "OLD.LGD" && ReadFileBytes(directory + "/" + name) != converted) ++changed;
  }
  EXPECT_EQ(changed, 0) << "files already converted were changed";
  RemoveDirectoryTree(directory);
}

}  // namespace
