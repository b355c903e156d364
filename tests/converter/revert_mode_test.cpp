// znupdat --revert and --revert --check, the program run in a child of the test's process, over
// a table of directories: after a run, the revert turns each file it can back into its old
// bytes, says so in one line per entry, leaves every other entry exactly as it was, and its
// check says beforehand what it then does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "converter/program_in_child.h"
#include "e2e/look_alike_entries.h"
#include "support/entry_report.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/report_pattern.h"
#include "support/seeded_directory.h"

namespace {

using namespace std::chrono_literals;

const std::string ScratchName = "VUZ.TMP";

HeadlessOptions Options(const std::string& directory, std::vector<std::string> arguments = {},
                        int userId = -1, int groupId = -1) {
  HeadlessOptions options = InProcessProgram(directory, std::move(arguments));
  options.userId = userId;
  options.groupId = groupId;
  return options;
}

// Old: an old file the run converts. New: a file already converted before the run. Kept: an old
// file written after the run, so the revert finds it in the old layout. AddedText: converted,
// with the added text of one record filled in. Torn: converted, its last record cut to 100
// bytes; TornLone: the one record of a converted file, cut to 150 bytes. Doubtful: two converted
// records, one of them stale. Other: no data file. Files of more than one block, whose first
// block looks new and has no added text in use: AddedTextLast, converted, with the added text
// of its last record filled in; StaleLater, converted, every record after the first block stale
// (a third of them); OldAppended, converted, then its old records appended again (which the
// run converts in turn, and the revert then turns back with the rest).
enum class Kind {
  Old,
  New,
  Kept,
  AddedText,
  Torn,
  TornLone,
  Doubtful,
  Empty,
  Other,
  AddedTextLast,
  StaleLater,
  OldAppended
};

struct PlannedFile {
  std::string name;
  Kind kind;
  std::size_t oldLength;  // the old bytes it is made from
};

struct DirectoryTable {
  const char* label;
  std::vector<PlannedFile> files;
  bool lookAlikes;  // also every look-alike entry, holding a converted file's bytes
  // Of the revert, and of its check afterwards: 1 when a file may be left in the new format
  // (its added text in use, or left alone).
  int status;
  std::string summary;
};

const std::vector<DirectoryTable> Directories = {
    {"old",
     {{"A.LGD", Kind::Old, 8 * 117},
      {"PIECE.LGD", Kind::Old, 3 * 117 + 40},
      {"PADDED.LGD", Kind::Old, 3 * 117 + 80},
      {"lower.lgd", Kind::Old, 117}},
     false,
     0,
     "Summary: 4 listed, 4 reverted."},
    {"new",
     {{"LOG1993.LGD", Kind::New, 8 * 117}, {"Portable.LGD", Kind::New, 3 * 117}},
     false,
     0,
     "Summary: 2 listed, 2 reverted."},
    {"mixed",
     {{"OLD.LGD", Kind::Old, 5 * 117 + 70},
      {"NEW.LGD", Kind::New, 6 * 117},
      {"KEPT.LGD", Kind::Kept, 4 * 117 + 10},
      {"EMPTY.LGD", Kind::Empty, 0},
      {"README.TXT", Kind::Other, 0}},
     false,
     0,
     "Summary: 4 listed, 2 reverted, 1 in the old format, 1 empty."},
    {"added text",
     {{"TEXT.LGD", Kind::AddedText, 6 * 117}, {"OTHER.LGD", Kind::New, 2 * 117}},
     false,
     1,
     "Summary: 2 listed, 1 reverted, 1 with added text in use."},
    {"torn",
     {{"TORN.LGD", Kind::Torn, 12 * 117},
      {"HALF.LGD", Kind::Doubtful, 2 * 117},
      {"ONE.LGD", Kind::TornLone, 117},
      {"OLD.LGD", Kind::Old, 4 * 117}},
     false,
     1,
     "Summary: 4 listed, 1 reverted, 3 left alone."},
    {"doubtful",
     {{"HALF.LGD", Kind::Doubtful, 2 * 117}},
     false,
     1,
     "Summary: 1 listed, nothing reverted, 1 left alone."},
    {"empty",
     {{"EMPTY.LGD", Kind::Empty, 0}},
     false,
     0,
     "Summary: 1 listed, nothing reverted, 1 empty."},
    {"look-alikes",
     {{"REAL.LGD", Kind::Old, 2 * 117}},
     true,
     1,
     "Summary: " + std::to_string(1 + LookAlikes.size()) + " listed, 1 reverted, " +
         std::to_string(LookAlikesHoldingData()) + " left alone, " +
         std::to_string(LookAlikes.size() - LookAlikesHoldingData()) + " skipped."},
    {"large",
     {{"LAST.LGD", Kind::AddedTextLast, (9 * 8192 + 3) * 117},
      {"STALE.LGD", Kind::StaleLater, 3000 * 117},
      {"APPENDED.LGD", Kind::OldAppended, 2500 * 117},
      {"NEW.LGD", Kind::New, 3000 * 117}},
     false,
     1,
     "Summary: 4 listed, 2 reverted, 1 with added text in use, 1 left alone."},
    {"none",
     {{"README.TXT", Kind::Other, 0}},
     false,
     0,
     "Summary: no data files (*.LGD) here, nothing to revert."},
};

std::string WithStaleRecord(std::string converted, std::size_t record) {
  converted[record * NewRecordBytes + 117] ^= 0x55;
  return converted;
}

std::string MakeContent(const PlannedFile& planned, const std::string& old) {
  switch (planned.kind) {
    case Kind::Old:
    case Kind::Kept:
      return old;
    case Kind::New:
      return ReferenceConversion(old);
    case Kind::AddedText: {
      // The new logbook program has filled in the added text of the third record only.
      std::string converted = ReferenceConversion(old);
      converted.replace(2 * NewRecordBytes + 119, 8, "CQ WW DX");
      return converted;
    }
    case Kind::Torn: {
      std::string whole = ReferenceConversion(old);
      return whole.substr(0, whole.size() - NewRecordBytes + 100);
    }
    case Kind::TornLone:
      return ReferenceConversion(old).substr(0, 150);
    case Kind::Doubtful:
      return WithStaleRecord(ReferenceConversion(old), 1);
    case Kind::Empty:
      return "";
    case Kind::Other:
      return "not a data file\n";
    case Kind::AddedTextLast: {
      std::string converted = ReferenceConversion(old);
      converted.replace(converted.size() - 45, 5, "73 GL");
      return converted;
    }
    case Kind::StaleLater: {
      std::string converted = ReferenceConversion(old);
      for (std::size_t record = 2048; record < converted.size() / NewRecordBytes; ++record) {
        converted[record * NewRecordBytes + 117] ^= 0x55;
      }
      return converted;
    }
    case Kind::OldAppended:
      return WithOldRecordsAppended(ReferenceConversion(old), old);
  }
  return "";
}

// How many whole 164-byte records of the bytes hold the day number of their own date text, by
// the reference rule.
std::size_t RecordsThatLookNew(const std::string& bytes) {
  std::size_t matching = 0;
  for (std::size_t at = 0; at + NewRecordBytes <= bytes.size(); at += NewRecordBytes) {
    const auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(at + 8, 8)));
    if (static_cast<unsigned char>(bytes[at + 117]) == (day & 0xFF) &&
        static_cast<unsigned char>(bytes[at + 118]) == (day >> 8)) {
      ++matching;
    }
  }
  return matching;
}

std::string Records(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The line the revert (or, with check, its check) gives the file as the revert finds it, holding
// these bytes.
std::string ExpectedReason(const PlannedFile& planned, const std::string& bytes, bool check) {
  const std::size_t records = ConvertedLength(planned.oldLength) / NewRecordBytes;
  const std::string leftAlone = ": a revert leaves it alone";
  switch (planned.kind) {
    case Kind::Old:
    case Kind::New:
      return "new format, " + Records(records) +
             (check ? ": a revert turns it back" : ": turned back to the old format");
    case Kind::Kept:
      return check ? "old format: a revert skips it" : "old format: skipped";
    case Kind::AddedText:
    case Kind::AddedTextLast:
      return "new format, " + Records(records) + ", added text in use: left as it is";
    case Kind::OldAppended:
      return "new format, " + Records(bytes.size() / NewRecordBytes) +
             (check ? ": a revert turns it back" : ": turned back to the old format");
    case Kind::StaleLater:
      return "format not clear (" + std::to_string(RecordsThatLookNew(bytes)) + " of " +
             std::to_string(bytes.size() / NewRecordBytes) + " records look new)" + leftAlone;
    case Kind::Torn:
      return "new format, its last record cut short" + leftAlone;
    case Kind::TornLone:
      return "new format, its one record cut short" + leftAlone;
    case Kind::Doubtful:
      return "format not clear (1 of 2 records look new)" + leftAlone;
    case Kind::Empty:
      return "empty: nothing to revert";
    case Kind::Other:
      break;
  }
  return "";
}

// What the check (or the revert: done) says of a look-alike entry: one that holds a file's
// bytes (a file, a link to one) may hold data in the new layout and is left alone; a
// directory, a FIFO, a socket or a device holds none and is skipped.
std::string LookAlikeReason(const LookAlike& entry, bool done) {
  const std::string what =
      entry.kind == LookAlikeKind::File ? "not a DOS file name: " : "not a regular file: ";
  if (LookAlikeHoldsData(entry)) return what + "a revert leaves it alone";
  return what + (done ? "skipped" : "a revert skips it");
}

// Every entry of the directory, described as the program might change it.
std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : DirectoryNames(directory)) {
    entries[name] = DescribeEntry(directory + "/" + name);
  }
  return entries;
}

std::vector<std::string> NamesOf(const EntryReport& report) {
  std::vector<std::string> names;
  for (const EntryLine& line : report.lines) names.push_back(line.name);
  return names;
}

class RevertModeInProcess : public SeededDirectoryTest {
 protected:
  RevertModeInProcess() : SeededDirectoryTest("znu-revert") {}
};

}  // namespace

TEST_F(RevertModeInProcess, ARunThenARevertGivesBackTheOldBytesAndTouchesNothingElse) {
  for (const DirectoryTable& table : Directories) {
    SCOPED_TRACE(table.label);
    const std::string directory = directory_ + "/" + table.label;
    const std::string linkTargets = directory_ + "/" + table.label + " targets";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(linkTargets.c_str(), 0755), 0);
    std::map<std::string, std::string> old;
    std::map<std::string, const PlannedFile*> planned;
    std::map<std::string, std::string> expected;      // name -> the check's line
    std::map<std::string, std::string> expectedDone;  // name -> the revert's line
    for (const PlannedFile& file : table.files) {
      old[file.name] = RandomOldLayoutBytes(file.oldLength, random_);
      planned[file.name] = &file;
      if (file.kind != Kind::Kept) {
        WriteFileBytes(directory + "/" + file.name, MakeContent(file, old[file.name]));
      }
    }
    if (table.lookAlikes) {
      const std::string converted = ReferenceConversion(RandomOldLayoutBytes(5 * 117, random_));
      for (const LookAlike& entry : LookAlikes) {
        ASSERT_EQ(MakeLookAlike(directory, linkTargets, entry, converted), "") << entry.name;
        expected[entry.name] = LookAlikeReason(entry, false);
        expectedDone[entry.name] = LookAlikeReason(entry, true);
      }
    }

    HeadlessEnd run = RunHeadless(InProcessRun(directory), 60s);
    ASSERT_TRUE(run.exited) << DescribeEnd(run);
    for (const PlannedFile& file : table.files) {
      if (file.kind != Kind::OldAppended) continue;
      // The run converted the appended old records and kept the new ones as they were.
      const std::string before = MakeContent(file, old[file.name]);
      const std::string kept = ReferenceConversion(old[file.name]);
      EXPECT_TRUE(ReadFileBytes(directory + "/" + file.name) ==
                  kept + ReferenceConversion(before.substr(kept.size())))
          << file.name;
    }
    for (const PlannedFile& file : table.files) {
      if (file.kind == Kind::Kept) WriteFileBytes(directory + "/" + file.name, old[file.name]);
    }
    const std::map<std::string, std::string> beforeRevert = Snapshot(directory);
    std::map<std::string, std::string> contents;  // as the revert finds them
    for (const PlannedFile& file : table.files) {
      contents[file.name] = ReadFileBytes(directory + "/" + file.name);
    }
    const std::map<std::string, std::string> targetsBefore = Snapshot(linkTargets);

    // The check says what the revert then does, and changes nothing.
    EntryReport check = RevertCheckReport(Options(directory));
    EXPECT_EQ(Snapshot(directory), beforeRevert) << check.output;
    const std::vector<std::string> listing = DataNamesInListingOrder(directory);
    EXPECT_EQ(NamesOf(check), listing) << check.output;

    EntryReport revert = RevertReport(Options(directory));
    EXPECT_EQ(NamesOf(revert), listing) << revert.output;
    EXPECT_EQ(revert.summary, table.summary) << revert.output;
    EXPECT_EQ(revert.status, table.status) << revert.output;
    ASSERT_EQ(check.lines.size(), revert.lines.size()) << check.output << revert.output;
    for (std::size_t i = 0; i < revert.lines.size(); ++i) {
      const std::string& name = revert.lines[i].name;
      SCOPED_TRACE(name);
      if (planned.count(name) != 0) {
        const std::string& bytes = contents[name];
        EXPECT_EQ(check.lines[i].reason, ExpectedReason(*planned[name], bytes, true));
        EXPECT_EQ(revert.lines[i].reason, ExpectedReason(*planned[name], bytes, false));
      } else {
        ASSERT_EQ(expected.count(name), 1u) << "unexpected entry";
        EXPECT_EQ(check.lines[i].reason, expected[name]);
        EXPECT_EQ(revert.lines[i].reason, expectedDone[name]);
      }
    }

    // Reverted files hold their old bytes again (by the record rule); every other entry is as
    // it was, down to its inode and modification time, and no scratch file is left.
    const std::map<std::string, std::string> afterRevert = Snapshot(directory);
    for (const auto& [name, before] : beforeRevert) {
      SCOPED_TRACE(name);
      ASSERT_EQ(afterRevert.count(name), 1u) << "gone";
      const auto found = planned.find(name);
      if (found != planned.end() &&
          (found->second->kind == Kind::Old || found->second->kind == Kind::New)) {
        EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == ReferenceRoundTrip(old[name]));
      } else if (found != planned.end() && found->second->kind == Kind::OldAppended) {
        EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == ReferenceRevert(contents[name]));
      } else {
        EXPECT_EQ(afterRevert.at(name), before);
      }
    }
    EXPECT_EQ(afterRevert.size(), beforeRevert.size());
    EXPECT_EQ(afterRevert.count(ScratchName), 0u);
    EXPECT_EQ(Snapshot(linkTargets), targetsBefore);

    // Afterwards the check answers with the revert's status and has nothing left to turn back,
    // and a second revert changes nothing.
    EntryReport again = RevertCheckReport(Options(directory));
    EXPECT_EQ(again.status, revert.status) << again.output;
    EntryReport second = RevertReport(Options(directory));
    EXPECT_EQ(second.status, revert.status) << second.output;
    EXPECT_EQ(Snapshot(directory), afterRevert);
    // By name: the reverted files' entries may have moved in the listing.
    const std::map<std::string, std::string> checked = ReasonsByName(check);
    const std::map<std::string, std::string> reverted = ReasonsByName(revert);
    for (const EntryReport* after : {&again, &second}) {
      ASSERT_EQ(after->lines.size(), revert.lines.size()) << after->output;
      EXPECT_EQ(NamesOf(*after), DataNamesInListingOrder(directory)) << after->output;
      for (const EntryLine& line : after->lines) {
        SCOPED_TRACE(line.name);
        const auto found = planned.find(line.name);
        const bool turnedBack =
            found != planned.end() &&
            (found->second->kind == Kind::Old || found->second->kind == Kind::New ||
             found->second->kind == Kind::OldAppended);
        if (!turnedBack) {
          const std::map<std::string, std::string>& before = after == &again ? checked : reverted;
          ASSERT_EQ(before.count(line.name), 1u) << "not listed before";
          EXPECT_EQ(line.reason, before.at(line.name));
        } else if (old[line.name].size() < 59) {
          EXPECT_EQ(line.reason, "empty: nothing to revert");
        } else {
          EXPECT_EQ(line.reason,
                    after == &again ? "old format: a revert skips it" : "old format: skipped");
        }
      }
    }
  }
}

// Every length class of an old file, and one large enough for several workers: a run then a
// revert gives back what the record rule keeps.
TEST_F(RevertModeInProcess, RoundTripOfEveryLengthClass) {
  const std::size_t lengths[] = {
      40,  58,      59,           80,           116,           117,
      118, 2 * 117, 3 * 117 + 58, 3 * 117 + 59, 3 * 117 + 116, (8192 * 9 + 5) * 117 + 70};
  std::map<std::string, std::string> old;
  for (std::size_t length : lengths) {
    std::string name = "L" + std::to_string(length) + ".LGD";
    old[name] = RandomOldLayoutBytes(length, random_);
    WriteFileBytes(directory_ + "/" + name, old[name]);
  }
  HeadlessEnd run = RunHeadless(InProcessRun(directory_), 60s);
  ASSERT_TRUE(run.exited) << DescribeEnd(run);
  EntryReport revert = RevertReport(Options(directory_));
  EXPECT_EQ(revert.status, 0) << revert.output;
  for (const auto& [name, bytes] : old) {
    SCOPED_TRACE(name);
    const std::string back = ReadFileBytes(directory_ + "/" + name);
    EXPECT_EQ(back.size(), ReferenceRoundTrip(bytes).size());
    EXPECT_TRUE(back == ReferenceRoundTrip(bytes));
    if (bytes.size() % OldRecordBytes == 0) {
      EXPECT_TRUE(back == bytes) << "not the original";
    }
  }
}

// A file a revert cannot replace: the check lists every file and names the error; the revert
// turns back the files before it, ends there with that error's report after the file's name,
// and leaves it and the files after it as they were.
TEST_F(RevertModeInProcess, AFileTheRevertCannotReplaceStopsItWithTheError) {
  struct StopCase {
    const char* label;
    void (*spoil)(const std::string& path);
    std::string reason;
    int runError;
  };
  const std::vector<StopCase> cases = {
      {"unreadable", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0), 0); },
       "cannot be read (access denied): a revert stops here (error 75)", 75},
      {"read-only", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); },
       "new format, but read-only: a revert stops here (error 75)", 75},
  };
  // As nobody, owner of the files, so that a file of the runner's own can be made unreadable
  // (another user's is left alone instead).
  const int nobody = NobodyUserId();
  const int nogroup = NobodyGroupId();
  for (const StopCase& stop : cases) {
    SCOPED_TRACE(stop.label);
    const std::string directory = directory_ + "/" + stop.label;
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    std::map<std::string, std::string> old;
    for (const char* name : {"A.LGD", "B.LGD", "C.LGD", "D.LGD", "E.LGD"}) {
      const std::string path = directory + "/" + name;
      old[name] = RandomOldLayoutBytes(4 * 117, random_);
      WriteFileBytes(path, ReferenceConversion(old[name]));
      ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(nobody), static_cast<gid_t>(nogroup)), 0);
    }
    const std::vector<std::string> listing = ListingOrder(directory);
    const std::string spoiled = listing[2];
    stop.spoil(directory + "/" + spoiled);
    const std::map<std::string, std::string> before = Snapshot(directory);

    EntryReport check = RevertCheckReport(Options(directory, {}, nobody, nogroup));
    EXPECT_EQ(Snapshot(directory), before);
    ASSERT_EQ(check.lines.size(), listing.size()) << check.output;
    EXPECT_EQ(check.lines[2].reason, stop.reason);
    EXPECT_EQ(check.summary, "Summary: 5 listed, 4 to revert; a revert stops at " + spoiled +
                                 " (error " + std::to_string(stop.runError) + ").");
    // The files after it: a revert never reaches them.
    for (std::size_t i = 3; i < check.lines.size(); ++i) {
      EXPECT_EQ(check.lines[i].reason,
                "new format, 4 records: not reached (a revert stops at " + spoiled + ")");
    }
    EXPECT_EQ(check.status, stop.runError);

    HeadlessEnd revert = RunHeadless(Options(directory, {"--revert"}, nobody, nogroup), 60s);
    ASSERT_TRUE(revert.exited) << DescribeEnd(revert);
    EXPECT_EQ(revert.status, stop.runError) << DescribeEnd(revert);
    // Two lines, then the name of the file it stops at and the report.
    std::string shownName = spoiled + std::string(14 - spoiled.size(), ' ');
    const std::size_t reportAt = revert.output.find(shownName + "\r\n");
    ASSERT_NE(reportAt, std::string::npos) << revert.output;
    EXPECT_TRUE(IsReportOf(revert.output.substr(reportAt + shownName.size()), stop.runError))
        << revert.output;
    for (std::size_t i = 0; i < listing.size(); ++i) {
      const std::string& name = listing[i];
      SCOPED_TRACE(name);
      if (i < 2) {
        EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == old[name]);
        EXPECT_EQ(revert.output.find(name),
                  revert.output.find(name + std::string(14 - name.size(), ' ') +
                                     "new format, 4 records: turned back"));
      } else {
        EXPECT_EQ(DescribeEntry(directory + "/" + name), before.at(name));
      }
    }
    EXPECT_FALSE(FileExists(directory + "/" + ScratchName));
  }
}

// --check --revert is --revert --check; any other argument beside --revert is a usage error
// that touches nothing, even in a directory the revert would change.
TEST_F(RevertModeInProcess, ArgumentsBesideRevert) {
  WriteFileBytes(directory_ + "/NEW.LGD",
                 ReferenceConversion(RandomOldLayoutBytes(3 * 117, random_)));
  const std::map<std::string, std::string> untouched = Snapshot(directory_);
  EntryReport check = RevertCheckReport(Options(directory_));
  EntryReport otherOrder =
      ReadEntryReport(RunHeadless(Options(directory_, {"--check", "--revert"})));
  EXPECT_EQ(otherOrder.output, check.output);
  EXPECT_EQ(otherOrder.status, 1);
  EXPECT_EQ(check.status, 1);
  // (An option given twice counts once, and --help with it answers with the help, as GNU tools
  // do.)
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--revert", "extra"},
                                             {"--revert", "--check", "x"},
                                             {"-revert"},
                                             {"--REVERT"},
                                             {"--revert="}}) {
    HeadlessEnd end = RunHeadless(Options(directory_, arguments));
    EXPECT_TRUE(end.exited && end.status == 2) << arguments[0] << " " << DescribeEnd(end);
    EXPECT_EQ(end.output, "") << "usage goes to standard error";
  }
  EXPECT_EQ(Snapshot(directory_), untouched);
}
