// znupdat --check, the program run in a child of the test's process: what the check says of
// each data file is what a run then does with it, and the check itself changes nothing in the
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "converter/program_in_child.h"
#include "support/entry_report.h"
#include "support/entry_snapshot.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/seeded_directory.h"
#include "support/temporary_directory.h"

namespace {

// The directory's events while something runs in it: every kind except plain reading.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(const std::string& directory) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0) << "inotify_init1";
    EXPECT_GE(inotify_add_watch(fd_, directory.c_str(), IN_ALL_EVENTS), 0) << "inotify_add_watch";
  }
  ~DirectoryWatch() { close(fd_); }

  // The events so far, as "NAME: what", and how many files were opened for reading only.
  std::vector<std::string> Changes(int& readOnlyCloses) {
    std::vector<std::string> changes;
    readOnlyCloses = 0;
    alignas(inotify_event) char buffer[65536];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string name = event->len > 0 ? event->name : ".";
        constexpr std::uint32_t Reading = IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE | IN_ISDIR;
        if (event->mask & IN_CLOSE_NOWRITE) ++readOnlyCloses;
        if (event->mask & ~Reading) {
          char mask[16];
          std::snprintf(mask, sizeof mask, "0x%x", event->mask);
          changes.push_back(name + ": " + mask);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return changes;
  }

 private:
  int fd_ = -1;
};

// The check's report. Every line as written fits an 80-column terminal (ReadEntryReport sees to
// that: a long summary is broken at words); a line with an 8.3 name fits unbroken.
EntryReport RunCheck(const std::string& directory, int userId = -1, int groupId = -1) {
  HeadlessOptions options = InProcessProgram(directory, {"--check"});
  options.userId = userId;
  options.groupId = groupId;
  return ReadCheckReport(RunHeadless(options));
}

// A run changes a file exactly when its line says the run updates it or drops its bytes.
bool SaysRunChangesIt(const std::string& reason) {
  return reason.find("a run updates") != std::string::npos;
}

int StoppingError(const std::string& reason) {
  std::smatch match;
  static const std::regex stops("a run stops here \\(error ([0-9]+)\\)$");
  return std::regex_search(reason, match, stops) ? std::stoi(match[1]) : 0;
}

HeadlessEnd RunProgram(const std::string& directory, int userId = -1, int groupId = -1) {
  HeadlessOptions options = InProcessRun(directory);
  options.userId = userId;
  options.groupId = groupId;
  return RunHeadless(options, std::chrono::seconds(60));
}

// The check names the data files in the order the directory lists them, which is the order a
// run takes them in, and its summary counts what its lines say.
void ExpectListingAndSummary(const EntryReport& report, const std::string& directory) {
  const std::vector<std::string> expected = DataNamesInListingOrder(directory);
  std::vector<std::string> listed;
  int toUpdate = 0;
  for (const EntryLine& line : report.lines) {
    listed.push_back(line.name);
    // Files in the old format need the upgrade, also those a run stopping earlier never reaches.
    if (SaysRunChangesIt(line.reason) || (line.reason.rfind("old format", 0) == 0 &&
                                          line.reason.find("not reached") != std::string::npos))
      ++toUpdate;
  }
  EXPECT_EQ(listed, expected) << report.output;
  if (expected.empty()) {
    EXPECT_EQ(report.summary, "Summary: no data files (*.LGD) here, nothing to update.");
    return;
  }
  std::string files = std::to_string(expected.size()) + " listed, ";
  std::string updates =
      toUpdate == 0 ? "nothing to update" : std::to_string(toUpdate) + " to update";
  EXPECT_EQ(report.summary.rfind("Summary: " + files + updates, 0), 0u) << report.summary;
}

// Other: a file that does not match *.LGD. Directory, Fifo, Link (to the old file OLD.DAT
// beside it): entries that match but are no regular files.
// TornLone: a converted file of one record cut short to 140 of its 164 bytes.
enum class Kind {
  Old,
  Converted,
  Torn,
  TornLone,
  Stale,
  Doubtful,
  Empty,
  Other,
  Directory,
  Fifo,
  Link
};

// The new layout with the day number of record `record` (from 0) no longer its date's.
std::string WithStaleRecord(std::string converted, std::size_t record) {
  converted[record * NewRecordBytes + 117] ^= 0x55;
  return converted;
}

struct PlannedFile {
  std::string name;
  Kind kind;
  std::size_t oldLength;  // for Old, Converted and Torn: the old bytes it is made from
};

std::string MakeContent(const PlannedFile& planned, std::mt19937& random) {
  switch (planned.kind) {
    case Kind::Old:
      return RandomOldLayoutBytes(planned.oldLength, random);
    case Kind::Converted:
      return ReferenceConversion(RandomOldLayoutBytes(planned.oldLength, random));
    case Kind::Torn: {
      // A converted file whose last record was cut short: 100 of its 164 bytes.
      std::string whole = ReferenceConversion(RandomOldLayoutBytes(planned.oldLength, random));
      return whole.substr(0, whole.size() - NewRecordBytes + 100);
    }
    case Kind::TornLone:
      return ReferenceConversion(RandomOldLayoutBytes(117, random)).substr(0, 140);
    case Kind::Stale:  // one record of ten whose date was changed without its day number
      return WithStaleRecord(ReferenceConversion(RandomOldLayoutBytes(planned.oldLength, random)),
                             3);
    case Kind::Doubtful:  // two records, one of them stale: neither clearly old nor new
      return WithStaleRecord(ReferenceConversion(RandomOldLayoutBytes(planned.oldLength, random)),
                             1);
    case Kind::Empty:
      return "";
    case Kind::Other:
      return "not a data file\n";
    case Kind::Directory:
    case Kind::Fifo:
    case Kind::Link:
      break;  // made by the test itself
  }
  return "";
}

// The check's status before a run, and after it, which is also the run's own status: 0 when
// every listed data file is then in the new layout (or empty), 1 when one is not (left alone).
struct DirectoryTable {
  const char* label;
  std::vector<PlannedFile> files;
  int checkStatus;
  int afterRunStatus;
};

const std::vector<DirectoryTable> Directories = {
    {"old",
     {{"LOG1993.LGD", Kind::Old, 8 * 117},
      {"PIECE.LGD", Kind::Old, 3 * 117 + 40},
      {"KEPT.LGD", Kind::Old, 3 * 117 + 80},
      {"contest.lgd", Kind::Old, 117}},
     1,
     0},
    {"converted",
     {{"LOG1993.LGD", Kind::Converted, 8 * 117}, {"Portable.LGD", Kind::Converted, 3 * 117}},
     0,
     0},
    {"mixed",
     {{"OLD.LGD", Kind::Old, 5 * 117 + 70},
      {"NEW.LGD", Kind::Converted, 6 * 117},
      {"EMPTY.LGD", Kind::Empty, 0},
      {"README.TXT", Kind::Other, 0}},
     1,
     0},
    {"torn",
     {{"TORN.LGD", Kind::Torn, 12 * 117},
      {"STALE.LGD", Kind::Stale, 10 * 117},
      {"HALF.LGD", Kind::Doubtful, 2 * 117},
      {"ONE.LGD", Kind::TornLone, 117},
      {"OLD.LGD", Kind::Old, 4 * 117}},
     1,
     1},
    {"torn-only",
     {{"TORN.LGD", Kind::Torn, 3 * 117},
      {"HALF.LGD", Kind::Doubtful, 2 * 117},
      {"ONE.LGD", Kind::TornLone, 117}},
     1,
     1},
    {"not-data-files",
     {{"LONGNAME12.LGD", Kind::Old, 2 * 117},
      {"a b.lgd", Kind::Old, 2 * 117},
      {"x.y.LGD", Kind::Old, 2 * 117},
      {"SUB.LGD", Kind::Directory, 0},
      {"PIPE.LGD", Kind::Fifo, 0},
      {"LINK.LGD", Kind::Link, 0},
      {"REAL.LGD", Kind::Converted, 2 * 117}},
     1,
     1},
    // Only a link and a name that is no DOS name hold the old data: not done.
    {"old-data-passed-over",
     {{"LONGNAME12.LGD", Kind::Old, 2 * 117},
      {"LINK.LGD", Kind::Link, 0},
      {"REAL.LGD", Kind::Converted, 2 * 117}},
     1,
     1},
    {"empty", {{"EMPTY.LGD", Kind::Empty, 0}}, 0, 0},
    {"none", {{"README.TXT", Kind::Other, 0}, {"NOTES.DOC", Kind::Other, 0}}, 0, 0},
};

class CheckModeInProcess : public SeededDirectoryTest {
 protected:
  CheckModeInProcess() : SeededDirectoryTest("znu-check") {}
};

}  // namespace

TEST_F(CheckModeInProcess, VerdictIsWhatTheFollowingRunDoesAndTheCheckTouchesNothing) {
  for (const DirectoryTable& table : Directories) {
    SCOPED_TRACE(table.label);
    std::string directory = directory_ + "/" + table.label;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    std::map<std::string, std::string> before;
    for (const PlannedFile& planned : table.files) {
      std::string path = directory + "/" + planned.name;
      if (planned.kind == Kind::Directory) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      } else if (planned.kind == Kind::Fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      } else if (planned.kind == Kind::Link) {
        WriteFileBytes(directory + "/OLD.DAT", RandomOldLayoutBytes(3 * 117, random_));
        ASSERT_EQ(symlink("OLD.DAT", path.c_str()), 0);
      } else {
        before[planned.name] = MakeContent(planned, random_);
        WriteFileBytes(path, before[planned.name]);
      }
    }

    std::map<std::string, EntryState> untouched = Snapshot(directory);
    EntryReport report;
    int readOnlyCloses = 0;
    std::vector<std::string> changes;
    {
      DirectoryWatch watch(directory);
      report = RunCheck(directory);
      changes = watch.Changes(readOnlyCloses);
    }
    // Nothing created, written, opened for writing, renamed or removed; not even a time changed.
    EXPECT_EQ(changes, std::vector<std::string>{}) << report.output;
    EXPECT_EQ(Snapshot(directory), untouched) << report.output;
    EXPECT_FALSE(FileExists(directory + "/VUZ.TMP"));
    // The watch saw the check read the files (so its silence about writes means something).
    // Those are the files with content and a DOS name (one dot, 8 and 3 characters, no blank);
    // the directory itself is read once more.
    std::size_t opened =
        std::count_if(table.files.begin(), table.files.end(), [](const PlannedFile& f) {
          const std::size_t dot = f.name.find('.');
          return f.kind <= Kind::Doubtful && f.name.find(' ') == std::string::npos && dot <= 8 &&
                 f.name.size() - dot - 1 <= 3 && f.name.find('.', dot + 1) == std::string::npos;
        });
    EXPECT_GE(static_cast<std::size_t>(readOnlyCloses), opened + 1);

    EXPECT_EQ(report.status, table.checkStatus) << report.output;
    ExpectListingAndSummary(report, directory);

    HeadlessEnd run = RunProgram(directory);
    EXPECT_TRUE(run.exited) << DescribeEnd(run);
    std::map<std::string, EntryState> afterRun = Snapshot(directory);
    for (const EntryLine& line : report.lines) {
      SCOPED_TRACE(line.name + "  " + line.reason);
      if (SaysRunChangesIt(line.reason)) {
        ASSERT_EQ(before.count(line.name), 1u);
        EXPECT_EQ(afterRun[line.name].bytes, ReferenceConversion(before[line.name]));
      } else {
        EXPECT_EQ(afterRun[line.name], untouched[line.name]) << "a file the check says is kept";
      }
    }
    // What is no data file at all (other names, a link's target) is not touched either.
    for (const auto& [name, state] : untouched) {
      if (!IsDataFileName(name)) {
        EXPECT_EQ(afterRun[name], state) << name;
      }
    }
    EXPECT_EQ(afterRun.count(ScratchFileName), 0u);

    // After the run nothing is left to update, and the check's status is the run's: 1 when a
    // file was left alone.
    EntryReport again = RunCheck(directory);
    EXPECT_EQ(again.status, table.afterRunStatus) << again.output;
    EXPECT_EQ(run.status, again.status) << DescribeEnd(run);
    for (const EntryLine& line : again.lines)
      EXPECT_FALSE(SaysRunChangesIt(line.reason)) << line.reason;
    ExpectListingAndSummary(again, directory);
  }
}

// Each length class of an old file: the line tells how many records a run writes and what
// happens to a trailing piece, and the run then writes exactly that.
TEST_F(CheckModeInProcess, OldLayoutLinesTellTheRecordRule) {
  struct LengthCase {
    std::size_t length;
    const char* reason;
    std::size_t recordsWritten;
    bool leftAlone = false;
  };
  const LengthCase cases[] = {
      {117, "old format, 1 record: a run updates it", 1},
      {3 * 117, "old format, 3 records: a run updates it", 3},
      {40, "old format, 40 bytes, not a whole record: a run updates it (empty)", 0},
      {80, "old format, one short record: a run updates it", 1},
      {117 + 1, "old format, 1 record: a run updates it (last 1 byte dropped)", 1},
      // One record and the start of the next: converted, it would lose its last 47 bytes,
      // which may be a converted record's added text. Left alone.
      {164, "format not clear (fits either format): a run leaves it alone", 0, true},
      {117 + 83, "old format, 1 record and a short one: a run updates it", 2},
      {328, "old format, 2 records and a short one: a run updates it", 3},
      {3 * 117 + 58, "old format, 3 records: a run updates it (last 58 bytes dropped)", 3},
      {3 * 117 + 59, "old format, 3 records and a short one: a run updates it", 4},
      {3 * 117 + 116, "old format, 3 records and a short one: a run updates it", 4},
  };
  std::map<std::string, std::string> before;
  std::map<std::string, const LengthCase*> byName;
  for (const LengthCase& c : cases) {
    std::string name = "L" + std::to_string(c.length) + ".LGD";
    before[name] = RandomOldLayoutBytes(c.length, random_);
    if (c.length % NewRecordBytes == 0) {
      // One or two whole new records' length: old by the dates its later records hold, written
      // as its first one's, and no day number of that date where a converted file holds it.
      for (std::size_t at = 0; at + 16 <= c.length; at += OldRecordBytes) {
        before[name].replace(at + 8, 8, at == 0 ? "12-31-99" : "01-01-00");
      }
      for (std::size_t at = 117; at < c.length; at += NewRecordBytes) before[name][at] = 'A';
    }
    byName[name] = &c;
    WriteFileBytes(directory_ + "/" + name, before[name]);
  }
  EntryReport report = RunCheck(directory_);
  EXPECT_EQ(report.status, 1) << report.output;
  ExpectListingAndSummary(report, directory_);
  ASSERT_EQ(report.lines.size(), std::size(cases)) << report.output;
  for (const EntryLine& line : report.lines) {
    ASSERT_EQ(byName.count(line.name), 1u) << line.name;
    EXPECT_EQ(line.reason, byName[line.name]->reason) << line.name;
  }

  HeadlessEnd run = RunProgram(directory_);
  // L164.LGD is left alone: the job is not done, 1 as the check says.
  EXPECT_TRUE(run.exited && run.status == 1) << DescribeEnd(run);
  for (const auto& [name, c] : byName) {
    std::string after = ReadFileBytes(directory_ + "/" + name);
    if (c->leftAlone) {
      EXPECT_EQ(after, before[name]) << name;
      continue;
    }
    EXPECT_EQ(after.size(), c->recordsWritten * NewRecordBytes) << name;
    EXPECT_EQ(after, ReferenceConversion(before[name])) << name;
  }
}

// A data file a run cannot convert: the check lists every file and names the error a run
// stops with there; the run then converts the files before it, stops with that error, and
// leaves it and the files after it as they were.
TEST_F(CheckModeInProcess, FileARunStopsAtNamesTheErrorItStopsWith) {
  struct StopCase {
    const char* label;
    void (*spoil)(const std::string& path);
    std::string reason;  // the check's line for the spoiled file
    int runError;
  };
  const std::vector<StopCase> cases = {
      {"unreadable", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0), 0); },
       "cannot be read (access denied): a run stops here (error 75)", 75},
      {"read-only", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); },
       "old format, but read-only: a run stops here (error 75)", 75},
      {"too large",
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 3700000000), 0); },
       "old format, over 4 GiB once converted: a run stops here (error 63)", 63},
  };
  // Run as nobody, owner of the files, so that a file of the runner's own can be made
  // unreadable (another user's is left alone instead).
  const int nobody = NobodyUserId();
  const int nogroup = NobodyGroupId();
  for (const StopCase& stop : cases) {
    SCOPED_TRACE(stop.label);
    std::string directory = directory_ + "/" + std::to_string(&stop - cases.data());
    ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    std::map<std::string, std::string> before;
    for (const char* name : {"A.LGD", "B.LGD", "C.LGD", "D.LGD", "E.LGD"}) {
      std::string path = directory + "/" + name;
      before[name] = RandomOldLayoutBytes(4 * 117, random_);
      WriteFileBytes(path, before[name]);
      ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(nobody), static_cast<gid_t>(nogroup)), 0);
    }
    // The middle one in the listing is the one a run cannot convert.
    const std::string spoiled = ListingOrder(directory)[2];
    stop.spoil(directory + "/" + spoiled);

    std::map<std::string, EntryState> untouched = Snapshot(directory);
    EntryReport report = RunCheck(directory, nobody, nogroup);
    EXPECT_EQ(Snapshot(directory), untouched);
    ExpectListingAndSummary(report, directory);
    ASSERT_EQ(report.lines.size(), before.size()) << report.output;
    EXPECT_EQ(report.lines[2].reason, stop.reason);
    std::string error = std::to_string(stop.runError);
    EXPECT_NE(report.summary.find("; a run stops at " + spoiled + " (error " + error + ")"),
              std::string::npos)
        << report.summary;
    // The files after it are never reached, and their lines say so.
    for (std::size_t i = 3; i < report.lines.size(); ++i) {
      EXPECT_NE(report.lines[i].reason.find(": not reached (a run stops at " + spoiled + ")"),
                std::string::npos)
          << report.lines[i].reason;
    }
    EXPECT_EQ(report.status, stop.runError) << report.output;

    HeadlessEnd run = RunProgram(directory, nobody, nogroup);
    ASSERT_TRUE(run.exited) << DescribeEnd(run);
    std::map<std::string, EntryState> afterRun = Snapshot(directory);
    int stopsWith = 0;
    for (const EntryLine& line : report.lines) {
      SCOPED_TRACE(line.name + "  " + line.reason);
      if (stopsWith == 0) stopsWith = StoppingError(line.reason);
      if (stopsWith == 0 && SaysRunChangesIt(line.reason)) {
        EXPECT_EQ(afterRun[line.name].bytes, ReferenceConversion(before[line.name]));
      } else {
        EXPECT_EQ(afterRun[line.name], untouched[line.name]);
      }
    }
    EXPECT_EQ(stopsWith, stop.runError);
    EXPECT_EQ(run.status, stopsWith) << DescribeEnd(run);
    // The check right after the failed run answers what the run ended with.
    EXPECT_EQ(RunCheck(directory, nobody, nogroup).status, run.status);
    // Its last line on standard error names the file and the error.
    EXPECT_NE(run.errors.find("znupdat: " + spoiled + ": "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("(error " + error + ")\n"), std::string::npos) << run.errors;
  }
}

TEST(CheckModeCommandLineInProcess, WrongArgumentsWithCheckAreUsageErrors) {
  const TemporaryDirectory temporary("znu-check-args");
  const std::string& directory = temporary.path();
  WriteFileBytes(directory + "/OLD.LGD", std::string(2 * 117, 'x'));
  std::map<std::string, EntryState> untouched = Snapshot(directory);
  // (--check twice is --check, and --help with it answers with the help, as GNU tools do.)
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--check", "extra"}, {"-check"}, {"--CHECK"}, {"--check="}}) {
    HeadlessEnd end = RunHeadless(InProcessProgram(directory, arguments));
    EXPECT_TRUE(end.exited && end.status == 2) << arguments[0] << " " << DescribeEnd(end);
    EXPECT_EQ(end.output, "") << "usage goes to standard error";
  }
  EXPECT_EQ(Snapshot(directory), untouched);
}
