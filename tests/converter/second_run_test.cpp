// A second run's files whose bytes decide their layout, the program run in a child of the test's
// process: the check, the revert's check and the run agree on each; converted files with every
// count of old records appended are converted and turned back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "converter/program_in_child.h"
#include "support/entry_report.h"
#include "support/files.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/short_data_files.h"
#include "support/temporary_directory.h"

namespace {

std::map<std::string, std::string> ReportLines(const std::string& directory,
                                               std::vector<std::string> arguments, int status) {
  const EntryReport report =
      ReadEntryReport(RunHeadless(InProcessProgram(directory, std::move(arguments))));
  EXPECT_EQ(report.status, status) << report.output;
  std::map<std::string, std::string> lines;
  for (const EntryLine& line : report.lines) lines[line.name] = line.reason;
  return lines;
}

// The check's and the revert's check's words for a converted file with `count` old records
// appended.
std::string AppendedCount(std::size_t count) {
  return "new format, " + std::to_string(count) + (count == 1 ? " old record" : " old records") +
         " appended";
}

}  // namespace

TEST(SecondRunInProcess, TheCheckTheRevertAndTheRunAgreeOnFilesTheirBytesDecide) {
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
  HeadlessEnd end = RunHeadless(InProcessRun(directory), std::chrono::seconds(60));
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

// Converted files with every count of old records appended, 1 to 400, a third of them with one
// stale record and a third with two just before the appended ones (a date text changed without
// its day number): the check and the revert's check say how many are appended; the run
// converts those and keeps every new record as it is, stale ones included; a revert of the
// result gives back the old layout with every byte of the appended records as written, and so
// does a revert of the files as they were.
TEST(SecondRunInProcess, EveryCountOfAppendedOldRecordsIsConvertedAndTurnedBack) {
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

  const HeadlessEnd run = RunHeadless(InProcessRun(temporary.path()), std::chrono::seconds(120));
  ASSERT_TRUE(run.exited && run.status == 0) << DescribeEnd(run);
  HeadlessOptions revert = InProcessProgram("", {"--revert"});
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
