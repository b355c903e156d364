#include "converter/revert_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/run_interruption.h"
#include "platform/signals.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/test_files.h"

namespace {

class RevertFileTest : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

// What became of one file's revert, in words.
std::string Describe(const DataFileRevert& revert) {
  if (revert.verdict.cutShort) return "cut short while read";
  if (revert.interrupted) return "interrupted while turned back";
  if (revert.verdict.recordsWithAddedText > 0) return "added text in use";
  return RevertTurnsBack(revert.verdict) ? "turned back" : "not turned back";
}

// A stop asked for (Ctrl+C during a revert) is seen on both ways a large file is read: while a
// file with added text in use in its first block is still classified, and while a plain one is
// turned back. Either way the file is left as it was and no scratch file stays; without a stop
// the same files are reported or turned back as always. In a child: the stop stays asked for.
TEST_F(RevertFileTest, AStopIsSeenWhileALargeFileIsReadEitherWay) {
  std::mt19937 random(29);
  const std::string old = RandomOldLayoutBytes(5000 * OldRecordBytes, random);
  std::string added = ReferenceConversion(RandomOldLayoutBytes(5000 * OldRecordBytes, random));
  added[3 * NewRecordBytes + 130] = 'Q';
  struct Case {
    bool stopAsked;
    const char* name;
    const std::string* bytes;
    const char* outcome;
    bool turnedBack;
  };
  const std::string converted = ReferenceConversion(old);
  const Case cases[] = {
      {true, "ADDED.LGD", &added, "cut short while read", false},
      {true, "PLAIN.LGD", &converted, "interrupted while turned back", false},
      {false, "ADDED.LGD", &added, "added text in use", false},
      {false, "PLAIN.LGD", &converted, "turned back", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.stopAsked ? ", a stop asked" : ""));
    WriteWholeFile(c.name, *c.bytes);
    const ChildResult child = RunInChild([&c] {
      if (c.stopAsked) {
        InstallSignalHandling();
        BeginInterruptibleWork();
        std::raise(SIGINT);
      }
      std::fputs(Describe(RevertDataFile(c.name)).c_str(), stdout);
      std::fflush(stdout);
    });
    EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    EXPECT_EQ(child.output, c.outcome);
    EXPECT_TRUE(ReadWholeFile(c.name) == (c.turnedBack ? old : *c.bytes)) << "the file's bytes";
    EXPECT_EQ(DirectoryNames("."), std::vector<std::string>{c.name}) << "a scratch file stayed";
    std::remove(c.name);
  }
}

}  // namespace

namespace {

// A converted file with old records appended: the revert turns the new records back and keeps
// the appended ones byte for byte, so that the file is wholly in the old layout; one whose new
// records hold added text in use is left exactly as it is.
TEST_F(RevertFileTest, NewRecordsBeforeAppendedOldOnesAreTurnedBackAndTheOldOnesKept) {
  std::mt19937 random(31);
  for (std::size_t newRecords : {1, 40, 3000}) {
    for (std::size_t appended : {1, 2, 117, 164, 400}) {
      const std::string what =
          std::to_string(newRecords) + " new, " + std::to_string(appended) + " old";
      const std::string old = RandomOldLayoutBytes(newRecords * OldRecordBytes, random);
      std::string appendedRecords = RandomOldLayoutBytes(appended * OldRecordBytes, random);
      const std::string bytes = WithOldRecordsAppended(ReferenceConversion(old), appendedRecords);
      appendedRecords = bytes.substr(newRecords * NewRecordBytes);  // as appended, dated
      WriteFileBytes("LOG.LGD", bytes);
      const DataFileRevert revert = RevertDataFile("LOG.LGD");
      EXPECT_EQ(revert.verdict.layout, DataFileLayout::NewLayoutOldAppended) << what;
      EXPECT_TRUE(RevertTurnsBack(revert.verdict) && !revert.interrupted) << what;
      EXPECT_EQ(revert.leftAlone, LeftAlone::No) << what;
      EXPECT_TRUE(ReadFileBytes("LOG.LGD") == old + appendedRecords) << what;
      EXPECT_EQ(DirectoryNames(), std::vector<std::string>{"LOG.LGD"}) << what;

      std::string inUse = bytes;
      inUse.replace((newRecords - 1) * NewRecordBytes + 119, 6, "73 GL!");
      WriteFileBytes("LOG.LGD", inUse);
      const DataFileRevert kept = RevertDataFile("LOG.LGD");
      EXPECT_FALSE(RevertTurnsBack(kept.verdict)) << what;
      EXPECT_TRUE(ReadFileBytes("LOG.LGD") == inUse) << what;
    }
  }
}

}  // namespace
