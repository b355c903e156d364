// A second run over converted files: whatever the logbook program did to them since (a stale
// day number, a record cut short, records that no longer agree), a file in the new layout is
// never converted again; an old file beside them is. The screen says which was which.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/guard_session.h"
#include "support/entry_report.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/program_keys.h"
#include "support/temporary_directory.h"
#include "support/tmux_session.h"

namespace {

// Old records with printable fields and the valid date text of a sample, so that their
// conversions hold a real day number.
std::string OldRecords(std::size_t count) {
  std::string bytes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string record(OldRecordBytes, ' ');
    record.replace(0, 6, "OP" + std::to_string(1000 + r));
    record.replace(8, 8, r % 2 == 0 ? "12/31/99" : "02-29-96");
    record.replace(72, 12, "QSO NUMBER " + std::to_string(r % 10));
    bytes += record;
  }
  return bytes;
}

std::string WithStaleRecord(std::string converted, std::size_t record) {
  converted[record * NewRecordBytes + 117] ^= 0x01;
  return converted;
}

// Old records whose dates are all written as MM/DD/YY, as one logbook writes them.
std::string OldRecordsOfOneForm(std::size_t count) {
  std::string bytes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string record(OldRecordBytes, ' ');
    record.replace(0, 6, "OP" + std::to_string(2000 + r));
    record.replace(8, 8, "12/" + std::to_string(10 + r % 20) + "/99");
    record.replace(72, 12, "QSO NUMBER " + std::to_string(r % 10));
    bytes += record;
  }
  return bytes;
}

// A converted file of `count` records whose added text holds `text` (bytes 119 on).
std::string WithAddedText(std::size_t count, const std::string& text) {
  std::string converted = ReferenceConversion(OldRecordsOfOneForm(count));
  for (std::size_t at = 0; at < converted.size(); at += NewRecordBytes) {
    converted.replace(at + 119, text.size(), text);
  }
  return converted;
}

// Files of one or two whole 164-byte records, and converted files with old records appended,
// and what the check, the revert's check and the run's listing say of each. Converted or old,
// their bytes decide, and where both layouts fit the file is left alone.
struct ShortFile {
  std::string bytes;
  const char* check;            // the check's line after the name
  const char* revertCheck;      // the revert's check's line after the name
  const char* listing;          // the run's progress line after the name
  std::size_t keptRecords = 0;  // of a file with old records appended, the new records before them
};

// What a run leaves of the file: its conversion, or for a file with old records appended, the
// new records as they are and the conversion of those appended.
std::string AfterTheRun(const ShortFile& file) {
  if (file.keptRecords > 0) {
    const std::size_t kept = file.keptRecords * NewRecordBytes;
    return file.bytes.substr(0, kept) + ReferenceConversion(file.bytes.substr(kept));
  }
  if (std::string(file.listing) == "  UPDATED") return ReferenceConversion(file.bytes);
  return file.bytes;
}

std::map<std::string, ShortFile> ShortFiles() {
  return {
      {"ONE.LGD",
       {WithAddedText(1, "73 \xE1\xF8 QSL\t\xFF\x01"), "new format, 1 record: a run skips it",
        "new format, 1 record, added text in use: left as it is", "  ALREADY UPDATED - SKIPPED"}},
      {"ONESTALE.LGD",
       {WithStaleRecord(WithAddedText(1, "QSL RECEIVED VIA BUREAU"), 0),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"TWOSTALE.LGD",
       {WithStaleRecord(WithStaleRecord(ReferenceConversion(OldRecordsOfOneForm(2)), 0), 1),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"EITHER.LGD",
       {WithAddedText(1, "RCVD: 12/31/99"),
        "format not clear (fits either format): a run leaves it alone",
        "format not clear (fits either format): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"NODATE.LGD",
       {OldRecordsOfOneForm(1) + "OP2001  " + std::string(39, ' '),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      // One old record and the start of the next, as long as one new record: converted, it
      // would lose what may be a converted record's added text. A longer piece is kept.
      {"OLDPIECE.LGD",
       {OldRecordsOfOneForm(2).substr(0, NewRecordBytes),
        "format not clear (fits either format): a run leaves it alone",
        "format not clear (fits either format): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"OLDKEPT.LGD",
       {OldRecordsOfOneForm(2).substr(0, 200),
        "old format, 1 record and a short one: a run updates it", "old format: a revert skips it",
        "  UPDATED"}},
      // Three converted records, two of them with stale day numbers: their dates say new.
      {"STALE3.LGD",
       {WithStaleRecord(WithStaleRecord(ReferenceConversion(OldRecordsOfOneForm(3)), 1), 2),
        "format not clear (dated as the new format, its day numbers do not fit): a run leaves it "
        "alone",
        "format not clear (dated as the new format, its day numbers do not fit): a revert leaves "
        "it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"OLDTWO.LGD",
       {OldRecordsOfOneForm(3).substr(0, 2 * NewRecordBytes),
        "old format, 2 records and a short one: a run updates it", "old format: a revert skips it",
        "  UPDATED"}},
      // An old logbook program appended records to converted files: 20, and 164 (as long as
      // 117 new records). The run converts those and keeps the others.
      {"APPENDED.LGD",
       {WithOldRecordsAppended(ReferenceConversion(OldRecordsOfOneForm(30)),
                               OldRecordsOfOneForm(20)),
        "new format, 20 old records appended: a run converts them",
        "new format, 20 old records appended: a revert turns it back",
        "  APPENDED OLD RECORDS UPDATED", 30}},
      {"WHOLE164.LGD",
       {WithOldRecordsAppended(ReferenceConversion(OldRecordsOfOneForm(300)),
                               OldRecordsOfOneForm(164)),
        "new format, 164 old records appended: a run converts them",
        "new format, 164 old records appended: a revert turns it back",
        "  APPENDED OLD RECORDS UPDATED", 300}},
  };
}

// Files as a second run finds them, and the line each gets on the screen.
struct FoundFile {
  std::string bytes;
  const char* line;
};

std::map<std::string, FoundFile> FilesOfASecondRun() {
  return {
      {"STALE.LGD",
       {WithStaleRecord(ReferenceConversion(OldRecords(50)), 17), "  ALREADY UPDATED - SKIPPED"}},
      {"TORN.LGD",
       {ReferenceConversion(OldRecords(20)) + std::string(100, 'T'),
        "  ALREADY UPDATED, LAST RECORD TORN - LEFT ALONE"}},
      {"DOUBT.LGD",
       {WithStaleRecord(ReferenceConversion(OldRecords(2)), 0), "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"WHOLE.LGD", {ReferenceConversion(OldRecords(30)), "  ALREADY UPDATED - SKIPPED"}},
      {"OLD.LGD", {OldRecords(7), "  UPDATED"}},
  };
}

std::map<std::string, std::string> ReportLines(const std::string& directory,
                                               std::vector<std::string> arguments, int status) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.arguments = std::move(arguments);
  const EntryReport report = ReadEntryReport(RunHeadless(options));
  EXPECT_EQ(report.status, status) << report.output;
  std::map<std::string, std::string> lines;
  for (const EntryLine& line : report.lines) lines[line.name] = line.reason;
  return lines;
}

// The program run on the screen over the files (name -> bytes, in .bytes) in a directory of the
// test's own, the update confirmed: its closing screen, and the names in the order it lists them
// (read before the run: replacing a file may move its entry; a tmpfs lists a renamed entry
// last). A key then ends it; it ends with 1, for some file is left alone.
struct ClosingScreen {
  std::vector<std::string> order;
  PaneScreen screen;
};

template <typename Files>
void RunOnTheScreen(const char* stem, const Files& files, ClosingScreen& closing) {
  const TemporaryDirectory temporary(stem);
  for (const auto& [name, file] : files) WriteFileBytes(temporary / name, file.bytes);
  closing.order = ListingOrder(temporary.path());
  TmuxSession session(ProgramInPane(temporary.path()));
  ASSERT_NO_FATAL_FAILURE(ConfirmTheUpdate(session));
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
  closing.screen = session.Capture();
  session.SendText("z");
  EXPECT_EQ(session.WaitForExit().value_or(-1), 1);
}

TEST(SecondRun, ConvertedFilesAreNeverConvertedAgain) {
  const TemporaryDirectory temporary("znu-second-run");
  const std::string& directory = temporary.path();
  std::map<std::string, std::string> before;
  for (const auto& [name, file] : FilesOfASecondRun()) before[name] = file.bytes;
  for (const auto& [name, bytes] : before) WriteFileBytes(directory + "/" + name, bytes);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(60));
    // Files are left alone on each run: the job is not done, 1 as --check would say.
    ASSERT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
    for (const auto& [name, bytes] : before) {
      std::string expected = name == "OLD.LGD" ? ReferenceConversion(bytes) : bytes;
      EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == expected) << name;
    }
    EXPECT_EQ(DirectoryNames(directory).size(), before.size()) << "no scratch file is left";
  }
}

TEST(SecondRun, TheListingSaysWhatWasLeftAlone) {
  const std::map<std::string, FoundFile> files = FilesOfASecondRun();
  ClosingScreen closing;
  ASSERT_NO_FATAL_FAILURE(RunOnTheScreen("znu-second-screen", files, closing));
  const PaneScreen& done = closing.screen;
  for (std::size_t i = 0; i < closing.order.size(); ++i) {
    // Progress lines from row 4 on, bright white on red.
    int row = 3 + static_cast<int>(i);
    std::string expected = closing.order[i] + files.at(closing.order[i]).line;
    EXPECT_EQ(done.RowText(row).substr(0, expected.size()), expected) << done.Text();
    EXPECT_EQ(done.At(row, 0).Attribute(), 0x4F) << closing.order[i];
  }
  EXPECT_TRUE(done.Contains("LEFT ALONE - znupdat --check TELLS WHICH AND WHY")) << done.Text();
}

TEST(SecondRun, TheCheckTheRevertAndTheRunAgreeOnFilesTheirBytesDecide) {
  const TemporaryDirectory temporary("znu-short-files");
  const std::string& directory = temporary.path();
  const std::map<std::string, ShortFile> files = ShortFiles();
  for (const auto& [name, file] : files) WriteFileBytes(directory + "/" + name, file.bytes);

  const std::map<std::string, std::string> check = ReportLines(directory, {"--check"}, 1);
  const std::map<std::string, std::string> revertCheck =
      ReportLines(directory, {"--revert", "--check"}, 1);
  ASSERT_EQ(check.size(), files.size());
  ASSERT_EQ(revertCheck.size(), files.size());
  for (const auto& [name, file] : files) {
    EXPECT_EQ(check.at(name), file.check) << name;
    EXPECT_EQ(revertCheck.at(name), file.revertCheck) << name;
  }

  // The run converts the old files only, and leaves every other byte as it was.
  HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(60));
  ASSERT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  for (const auto& [name, file] : files) {
    EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == AfterTheRun(file)) << name;
  }
  EXPECT_EQ(DirectoryNames(directory).size(), files.size()) << "no scratch file is left";
  // Converted now, they are new to a second check; the others are as they were.
  const std::map<std::string, std::string> after = ReportLines(directory, {"--check"}, 1);
  for (const auto& [name, file] : files) {
    if (AfterTheRun(file) == file.bytes) {
      EXPECT_EQ(after.at(name), file.check) << name;
    } else {
      EXPECT_EQ(after.at(name).rfind("new format, ", 0), 0u) << name << ": " << after.at(name);
    }
  }
}

TEST(SecondRun, TheListingOfFilesTheirBytesDecideSaysWhatTheCheckSays) {
  const std::map<std::string, ShortFile> files = ShortFiles();
  ClosingScreen closing;
  ASSERT_NO_FATAL_FAILURE(RunOnTheScreen("znu-short-screen", files, closing));
  for (std::size_t i = 0; i < closing.order.size(); ++i) {
    int row = 3 + static_cast<int>(i);
    std::string expected = closing.order[i] + files.at(closing.order[i]).listing;
    EXPECT_EQ(closing.screen.RowText(row).substr(0, expected.size()), expected)
        << closing.screen.Text();
  }
}

}  // namespace

namespace {

// The check's and the revert's check's words for a converted file with `count` old records
// appended.
std::string AppendedCount(std::size_t count) {
  return "new format, " + std::to_string(count) + (count == 1 ? " old record" : " old records") +
         " appended";
}

// Converted files with every count of old records appended, 1 to 400, a third of them with one
// stale record and a third with two just before the appended ones (a date text changed without
// its day number): the check and the revert's check say how many are appended; the run
// converts those and keeps every new record as it is, stale ones included; a revert of the
// result gives back the old layout with every byte of the appended records as written, and so
// does a revert of the files as they were.
TEST(SecondRun, EveryCountOfAppendedOldRecordsIsConvertedAndTurnedBack) {
  const TemporaryDirectory temporary("znu-appended-counts");
  const TemporaryDirectory reverted("znu-appended-reverts");
  struct Appended {
    std::string bytes;
    std::size_t keptBytes;
  };
  std::map<std::string, Appended> files;
  for (std::size_t count = 1; count <= 400; ++count) {
    const std::size_t newRecords = 8 + count % 29;
    std::string kept = ReferenceConversion(OldRecordsOfOneForm(newRecords));
    for (std::size_t stale = 0; stale < count % 3; ++stale) {
      kept = WithStaleRecord(kept, newRecords - 1 - stale);
    }
    char name[16];
    std::snprintf(name, sizeof name, "A%03zu.LGD", count);
    files[name] = {WithOldRecordsAppended(kept, OldRecordsOfOneForm(count)), kept.size()};
  }
  for (const auto& [name, file] : files) {
    WriteFileBytes(temporary / name, file.bytes);
    WriteFileBytes(reverted / name, file.bytes);
  }
  const std::map<std::string, std::string> check = ReportLines(temporary.path(), {"--check"}, 1);
  const std::map<std::string, std::string> revertCheck =
      ReportLines(temporary.path(), {"--revert", "--check"}, 1);
  ASSERT_EQ(check.size(), files.size());
  ASSERT_EQ(revertCheck.size(), files.size());
  for (const auto& [name, file] : files) {
    const std::size_t count = (file.bytes.size() - file.keptBytes) / OldRecordBytes;
    EXPECT_EQ(check.at(name), AppendedCount(count) + ": a run converts them") << name;
    EXPECT_EQ(revertCheck.at(name), AppendedCount(count) + ": a revert turns it back") << name;
  }

  const HeadlessEnd run = RunHeadless(ProgramIn(temporary.path()), std::chrono::seconds(120));
  ASSERT_TRUE(run.exited && run.status == 0) << DescribeEnd(run);
  HeadlessOptions revert;
  revert.binary = ZNUPDAT_BINARY;
  revert.arguments = {"--revert"};
  for (const auto& [name, file] : files) {
    const std::string kept = file.bytes.substr(0, file.keptBytes);
    const std::string appended = file.bytes.substr(file.keptBytes);
    EXPECT_TRUE(ReadFileBytes(temporary / name) == kept + ReferenceConversion(appended)) << name;
  }
  for (const std::string& directory : {temporary.path(), reverted.path()}) {
    SCOPED_TRACE(directory == temporary.path() ? "the run's result turned back"
                                               : "the files as they were turned back");
    revert.directory = directory;
    const HeadlessEnd end = RunHeadless(revert, std::chrono::seconds(120));
    ASSERT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    for (const auto& [name, file] : files) {
      const std::string appended = file.bytes.substr(file.keptBytes);
      EXPECT_TRUE(ReadFileBytes(directory + "/" + name) ==
                  ReferenceRevert(file.bytes.substr(0, file.keptBytes)) + appended)
          << name;
    }
    EXPECT_EQ(DirectoryNames(directory).size(), files.size()) << "no scratch file is left";
  }
}

}  // namespace
