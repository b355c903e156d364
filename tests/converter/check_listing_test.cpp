// The check over made-up listings: each entry's line, the summary and the exit status, without
// the program around it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "converter/check_mode.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "converter/listed_files.h"
#include "support/old_layout.h"
#include "support/test_files.h"

namespace {

using Lines = std::vector<std::string>;

class CheckListingTest : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }

  // Runs the check over the listing; its lines land in lines_.
  int Check(const std::vector<MatchingFile>& listing) {
    lines_.clear();
    return CheckListing(listing, [this](const Text& line) { lines_.push_back(line); });
  }

  Lines lines_;
};

MatchingFile Listed(const std::string& name, bool regularFile = true, bool shortName = true) {
  return MatchingFile{name, shortName, regularFile};
}

std::string OldFile(std::size_t records) {
  std::mt19937 random(7);
  return RandomOldLayoutBytes(records * 117, random);
}

// Every kind of entry in one listing, in its order: the line says what a run does and why, the
// summary counts them, and the status is the error of the first entry a run stops at.
TEST_F(CheckListingTest, EachEntryIsReportedAsARunTreatsIt) {
  WriteWholeFile("OLD.LGD", OldFile(3));
  WriteWholeFile("NEW.LGD", OldFile(4));
  ConvertFile("NEW.LGD");
  WriteWholeFile("EMPTY.LGD", "");
  WriteWholeFile("RO.LGD", OldFile(2));
  chmod("RO.LGD", 0444);
  const std::vector<MatchingFile> listing = {
      Listed("OLD.LGD"),  Listed("DIR.LGD", false), Listed("long name.lgd", true, false),
      Listed("NEW.LGD"),  Listed("EMPTY.LGD"),      Listed("RO.LGD"),
      Listed("GONE.LGD"),  // listed, then removed before its turn
  };
  const int status = Check(listing);
  const Lines expected = {
      "OLD.LGD       old format, 3 records: a run updates it",
      "DIR.LGD       not a regular file: a run skips it",
      "long name.lgd  not a DOS file name: a run skips it",
      "NEW.LGD       new format, 4 records: a run skips it",
      "EMPTY.LGD     empty: nothing to update",
      "RO.LGD        old format, but read-only: a run stops here (error 75)",
      "GONE.LGD      cannot be read (no such file): not reached (a run stops at RO.LGD)",
      "Summary: 7 listed, 1 to update, 1 empty, 1 up to date, 2 skipped; a run stops at RO.LGD "
      "(error 75).",
  };
  EXPECT_EQ(lines_, expected);
  EXPECT_EQ(status, 75);
  EXPECT_EQ(DirectoryNames(),
            (std::vector<std::string>{"EMPTY.LGD", "NEW.LGD", "OLD.LGD", "RO.LGD"}))
      << "the check creates nothing";
  EXPECT_TRUE(ReadWholeFile("OLD.LGD") == OldFile(3)) << "and changes nothing";
  chmod("RO.LGD", 0644);
}

// An entry a run passes over, listed from the directory as a run lists it, says whether it holds
// data in the old layout: a name that is no DOS name, or a link to such data. A run leaves that
// data as it is; an entry without such data (new data under a long name, a link that leads
// nowhere) it skips, and it counts for nothing.
TEST_F(CheckListingTest, PassedOverEntriesSayWhetherTheirDataStaysInTheOldLayout) {
  WriteWholeFile("LONGNAME12.LGD", OldFile(3));
  WriteWholeFile("LONGNEW123.LGD", OldFile(3));
  ConvertFile("LONGNEW123.LGD");
  WriteWholeFile("OLD.DAT", OldFile(2));
  ASSERT_EQ(symlink("OLD.DAT", "LINK.LGD"), 0);
  ASSERT_EQ(symlink("NOWHERE", "GONE.LGD"), 0);
  const std::vector<MatchingFile> listing = ListDataFiles();
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_EQ(Check(listing), 1);
  const std::map<std::string, std::string> lines = {
      {"LONGNAME12.LGD", "LONGNAME12.LGD  not a DOS file name, old format: a run leaves it alone"},
      {"LINK.LGD", "LINK.LGD      not a regular file, leads to old format: a run leaves it alone"},
      {"LONGNEW123.LGD", "LONGNEW123.LGD  not a DOS file name: a run skips it"},
      {"GONE.LGD", "GONE.LGD      not a regular file: a run skips it"}};
  ASSERT_EQ(lines_.size(), listing.size() + 1);
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(lines_[i], lines.at(listing[i].name)) << listing[i].name;
  }
  EXPECT_EQ(lines_.back(), "Summary: 4 listed, nothing to update, 2 left alone, 2 skipped.");
}

// The status without a stop: 1 while a file is not in the new layout (one to update, or one left
// alone), else 0; an entry passed over that holds no data (a directory) is skipped and counts
// for nothing; an empty listing says so.
TEST_F(CheckListingTest, TheStatusSaysWhetherARunHasSomethingToDo) {
  WriteWholeFile("OLD.LGD", OldFile(2));
  WriteWholeFile("NEW.LGD", OldFile(2));
  ConvertFile("NEW.LGD");
  EXPECT_EQ(Check({Listed("NEW.LGD"), Listed("OLD.LGD")}), 1);
  EXPECT_EQ(lines_.back(), "Summary: 2 listed, 1 to update, 1 up to date.");
  EXPECT_EQ(Check({Listed("NEW.LGD"), Listed("DIR.LGD", false)}), 0);
  EXPECT_EQ(lines_.back(), "Summary: 2 listed, nothing to update, 1 up to date, 1 skipped.");
  WriteWholeFile("LONGNAME1.LGD", OldFile(2));
  EXPECT_EQ(Check({Listed("NEW.LGD"), Listed("LONGNAME1.LGD", true, false)}), 1);
  EXPECT_EQ(lines_.back(), "Summary: 2 listed, nothing to update, 1 up to date, 1 left alone.");
  EXPECT_EQ(Check({Listed("NEW.LGD")}), 0);
  EXPECT_EQ(lines_.back(), "Summary: 1 listed, nothing to update, 1 up to date.");
  EXPECT_EQ(Check({Listed("GONE.LGD")}), 53);
  EXPECT_EQ(lines_.front(),
            "GONE.LGD      cannot be read (no such file): a run stops here (error 53)");
  EXPECT_EQ(Check({}), 0);
  EXPECT_EQ(lines_, Lines{"Summary: no data files (*.LGD) here, nothing to update."});
}

}  // namespace
