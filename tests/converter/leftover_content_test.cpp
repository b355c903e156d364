// What a file under a scratch name must hold to count as a copy of what a data file holds: the
// bytes of each kind of leftover a cut-short run or revert leaves, against the same bytes with
// one thing a user wrote that no data file holds.
#include "converter/leftover_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "console/record_files.h"
#include "support/old_layout.h"
#include "support/open_record_file.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

class LeftoverContent : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

bool Held(const std::string& leftover) {
  WriteWholeFile("VUZ.TMP", leftover);
  OpenExistingRecordFile(3, "VUZ.TMP", 164);
  const bool held = HeldByADataFile(3);
  CloseFile(3);
  return held;
}

TEST_F(LeftoverContent, OnlyBytesADataFileHoldsCountAsACopy) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  std::string old = RandomOldLayoutBytes(117 * 300, random);
  // The bytes the cases below change are never zero before or after the change: a zero byte in
  // a leftover counts as not yet written, so a change to or from zero would be no change there.
  for (std::size_t at : {117 * 4 + 2, 117 * 9 + 20, 117 * 2 + 40}) old[at] = 'K';
  const std::string converted = ReferenceConversion(old);
  const std::string padded = old + RandomOldLayoutBytes(80, random);  // a last piece kept
  const std::string cut = old + RandomOldLayoutBytes(40, random);     // a last piece dropped
  std::string withAddedText = converted;
  withAddedText.replace(164 * 7 + 119, 11, "QSL VIA BUR");
  // A conversion whose blocks came out of order (a later block written, an earlier not yet), a
  // write stopped within a record.
  std::string outOfOrder = converted.substr(0, 164 * 200);
  outOfOrder.replace(164 * 50 + 77, 164 * 100, std::string(164 * 100, '\0'));
  std::string strayByte = outOfOrder;
  strayByte[164 * 60] = converted[164 * 60] == 'X' ? 'Y' : 'X';

  // A converted file to which an old logbook program appended old records, and what a run
  // (the new records kept, the old ones converted) and a revert (the new records turned back,
  // the old ones kept) write of it.
  std::string appendedOld = RandomOldLayoutBytes(117 * 40, random);
  appendedOld[117 * 2 + 20] = 'K';
  const std::string appended = WithOldRecordsAppended(converted, appendedOld);
  const std::string appendedPart = appended.substr(converted.size());
  const std::string appendedRun = converted + ReferenceConversion(appendedPart);
  const std::string appendedRevert = old + appendedPart;
  const std::size_t runOldRecord = converted.size() + 164 * 2 + 20;  // 'K' before and after
  const std::size_t revertOldRecord = old.size() + 117 * 2 + 20;
  std::string appendedInUse = appended;
  appendedInUse.replace(164 * 7 + 119, 11, "QSL VIA BUR");

  struct Case {
    const char* what;
    std::map<std::string, std::string> dataFiles;
    std::string leftover;
    bool held;
  };
  const Case cases[] = {
      {"empty, with no data file at all", {}, "", true},
      {"some bytes, with no data file at all", {}, old.substr(0, 117), false},
      {"a run's scratch file cut short", {{"A.LGD", old}}, converted.substr(0, 164 * 120), true},
      {"cut short within a record", {{"A.LGD", old}}, converted.substr(0, 164 * 120 + 50), true},
      {"a run's complete scratch file, or the new file of one turned back",
       {{"A.LGD", old}},
       converted,
       true},
      {"blocks written out of order, one stopped within a record",
       {{"A.LGD", old}},
       outOfOrder,
       true},
      {"a byte that is no zero and not the conversion's among unwritten ones",
       {{"A.LGD", old}},
       strayByte,
       false},
      {"a converted record changed", {{"A.LGD", old}}, Flipped(converted, 164 * 9 + 20), false},
      {"a day number that is not its date's, which a run makes again",
       {{"A.LGD", old}},
       Flipped(converted, 164 * 3 + 117),
       true},
      {"a record past the conversion",
       {{"A.LGD", old}},
       converted + converted.substr(0, 164),
       false},
      {"the old file of a converted one", {{"A.LGD", converted}}, old, true},
      {"the old file, a record changed", {{"A.LGD", converted}}, Flipped(old, 117 * 4 + 2), false},
      {"the old file, its padded last piece",
       {{"A.LGD", ReferenceConversion(padded)}},
       padded,
       true},
      {"the old file, its last piece dropped as a run drops it",
       {{"A.LGD", ReferenceConversion(cut)}},
       cut,
       true},
      {"the old file, the data file changed since",
       {{"A.LGD", Flipped(ReferenceConversion(cut), 164 * 2 + 40)}},
       cut,
       false},
      {"the new file of one turned back, its added text in use",
       {{"A.LGD", old}},
       withAddedText,
       false},
      {"a revert's scratch file cut short", {{"A.LGD", converted}}, old.substr(0, 117 * 77), true},
      {"the start of a data file itself", {{"A.LGD", old}}, old.substr(0, 1000), true},
      {"a data file's content before records were added to it",
       {{"A.LGD", old + RandomOldLayoutBytes(117 * 3, random)}},
       old,
       true},
      {"more than the data file holds",
       {{"A.LGD", old.substr(0, 1000)}},
       old.substr(0, 1001),
       false},
      {"a user's notes", {{"A.LGD", old}}, "the owner's notes\n", false},
      {"held by the second of two data files",
       {{"A.LGD", RandomOldLayoutBytes(117 * 5, random)}, {"B.LGD", old}},
       converted.substr(0, 164 * 10),
       true},
      {"held only by a file that is no data file", {{"A.DAT", old}}, converted, false},
      {"a run's scratch file of a file with old records appended, cut short in the old ones",
       {{"A.LGD", appended}},
       appendedRun.substr(0, converted.size() + 164 * 5 + 30),
       true},
      {"the same, an old record's conversion changed",
       {{"A.LGD", appended}},
       Flipped(appendedRun, runOldRecord).substr(0, converted.size() + 164 * 5),
       false},
      {"a revert's scratch file of a file with old records appended, cut short in the old ones",
       {{"A.LGD", appended}},
       appendedRevert.substr(0, old.size() + 117 * 3 + 10),
       true},
      {"the same, an old record changed",
       {{"A.LGD", appended}},
       Flipped(appendedRevert, revertOldRecord).substr(0, old.size() + 117 * 3),
       false},
      {"a file with old records appended that a run replaced",
       {{"A.LGD", appendedRun}},
       appended,
       true},
      {"the same, the data file changed since",
       {{"A.LGD", Flipped(appendedRun, runOldRecord)}},
       appended,
       false},
      {"a file with old records appended that a revert replaced",
       {{"A.LGD", appendedRevert}},
       appended,
       true},
      {"the same, but added text in use, which a revert never turns back",
       {{"A.LGD", appendedRevert}},
       appendedInUse,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
    for (const std::string& name : DirectoryNames()) unlink(name.c_str());
    for (const auto& [name, bytes] : c.dataFiles) WriteWholeFile(name, bytes);
    EXPECT_EQ(Held(c.leftover), c.held);
  }
}

// A data file reached only through a symbolic link is not held in this directory: the link may
// lead anywhere, and a run passes it over.
TEST_F(LeftoverContent, ALinkNamedLikeADataFileHoldsNothing) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(117 * 4, random);
  WriteWholeFile("elsewhere", old);
  ASSERT_EQ(symlink("elsewhere", "A.LGD"), 0);
  EXPECT_FALSE(Held(ReferenceConversion(old)));
  EXPECT_FALSE(Held(old));
}

}  // namespace
