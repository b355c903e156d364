// Entries that look like data files but are not (names that are no DOS short names, entries that
// are no regular files), mixed among real data files: the run converts the data files, leaves
// every look-alike exactly as it was, never opens one (a FIFO would hold the run), and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/look_alike_entries.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

TEST(HeadlessLookAlikes, DataFilesAreConvertedAndLookAlikesLeftAsTheyWere) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  const TemporaryDirectory temporary("znu-lookalike");
  const TemporaryDirectory targets("znu-lookalike-targets");
  const std::string& directory = temporary.path();
  const std::string& outside = targets.path();

  std::map<std::string, std::string> dataFiles;
  for (const char* name : {"A.LGD", "b.lgd", "LONGNAM.LGD", "C.Lgd"}) {
    // At least three whole records in the new layout's reading: never doubtful by chance.
    dataFiles[name] = RandomOldLayoutBytes(OldRecordBytes * (5 + random() % 3) + 30, random);
    WriteFileBytes(directory + "/" + name, dataFiles[name]);
  }
  std::map<std::string, std::string> before;
  for (const LookAlike& entry : LookAlikes) {
    const std::string why =
        MakeLookAlike(directory, outside, entry, RandomOldLayoutBytes(OldRecordBytes * 3, random));
    if (!why.empty()) {
      std::printf("no %s here: %s\n", entry.name.c_str(), why.c_str());
      continue;
    }
    before[entry.name] = DescribeEntry(directory + "/" + entry.name);
  }
  ASSERT_GE(before.size(), LookAlikes.size() - 1) << "only a device may be missing";
  const std::vector<std::string> namesBefore = DirectoryNames(directory);

  const HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(30));
  // The look-alikes are not in the new layout, so the job is not done: 1, as --check says.
  EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  EXPECT_EQ(end.output, "");

  for (const auto& [name, bytes] : dataFiles) {
    EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == ReferenceConversion(bytes))
        << name << " is not converted";
  }
  for (const auto& [name, description] : before) {
    EXPECT_EQ(DescribeEntry(directory + "/" + name), description) << name << " was changed";
  }
  EXPECT_EQ(DirectoryNames(directory), namesBefore) << "nothing was added or removed";
}

}  // namespace
