#include "converter/check_mode.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/line_output.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/safe_replacement.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "converter/report_lines.h"

namespace {

constexpr int CheckedFileNumber = 1;

// RunStops: a run would end at this file with an error before changing it (and the files after
// it are not reached).
enum class Verdict { Update, Empty, AlreadyUpdated, LeftAlone, RunStops };

struct FileVerdict {
  Verdict verdict;
  Text state;              // what the file is
  Text action;             // what a run does with it
  int runError = 0;        // for RunStops, the error a run ends with
  bool oldFormat = false;  // for LeftAlone, data in the old format that a run leaves so
};

struct Tally {
  int files = 0;
  int toUpdate = 0;
  int empty = 0;
  int alreadyUpdated = 0;
  int leftAlone = 0;
  int runStops = 0;
  Text firstStop;  // the file a run ends at
  int firstRunError = 0;
};

// A line's words: what the file is, then what a run does with it. Both are short, so that
// a line with an 8.3 name fits 80 columns.
const Text RunUpdates = "a run updates it";
const Text RunSkips = "a run skips it";
const Text RunLeavesAlone = "a run leaves it alone";

Text RunStopsHere(int runError) {
  return "a run stops here (error " + std::to_string(runError) + ")";
}

// What the record rule makes of an old-format file of this length: the length divided by 117,
// rounded to the nearest whole number, is the number of records a run writes; a last piece of
// 59 bytes or more is one more, short, record, and one of up to 58 bytes is dropped.
FileVerdict OldFormatVerdict(std::int64_t length) {
  const auto recordSize = static_cast<std::int64_t>(LogRecordOldSize);
  std::int64_t whole = length / recordSize;
  std::int64_t piece = length % recordSize;
  const Text records = Count(whole, "record", "records");
  if (piece == 0) return {Verdict::Update, "old format, " + records, RunUpdates};
  if (OldRecordCountOfLength(length) > whole) {
    if (whole == 0) return {Verdict::Update, "old format, one short record", RunUpdates};
    return {Verdict::Update, "old format, " + records + " and a short one", RunUpdates};
  }
  if (whole == 0) {
    return {Verdict::Update,
            "old format, " + Count(piece, "byte", "bytes") + ", not a whole record",
            RunUpdates + " (empty)"};
  }
  return {Verdict::Update, "old format, " + records,
          RunUpdates + " (last " + Count(piece, "byte", "bytes") + " dropped)"};
}

FileVerdict NewFormatVerdict(const DataFileVerdict& file) {
  Text state = "new format, " + Count(file.wholeRecords, "record", "records");
  std::int64_t wrong = file.recordsChecked - file.matchingRecords;
  if (wrong > 0) state += " (" + std::to_string(wrong) + " with a wrong day number)";
  return {Verdict::AlreadyUpdated, state, RunSkips};
}

FileVerdict TornEndVerdict(const DataFileVerdict& file) {
  return {Verdict::LeftAlone, TornEndState(file), RunLeavesAlone};
}

FileVerdict DoubtfulVerdict(const DataFileVerdict& file) {
  return {Verdict::LeftAlone, DoubtfulState(file), RunLeavesAlone};
}

// Decides as a run does: the entries it passes over by the listing's facts, the others by the
// run's own classification. Only the opening differs, so that a file that cannot be read is
// reported instead of ending the check.
FileVerdict CheckListedFile(const MatchingFile& listed) {
  if (!PassedOverText(listed).empty()) {
    Text state = PassedOverState(listed);
    const bool oldFormat = PassedOverLeavesOldLayout(listed);
    if (oldFormat) state += listed.regularFile ? ", old format" : ", leads to old format";
    return {Verdict::LeftAlone, state, RunLeavesAlone, 0, oldFormat};
  }
  const Text& name = listed.name;
  if (int refusal = TryOpenExistingRecordFile(CheckedFileNumber, name, LogRecordNewSize)) {
    return {Verdict::RunStops, "cannot be read (" + RunErrorWords(refusal) + ")",
            RunStopsHere(refusal), refusal};
  }
  DataFileVerdict file = ClassifyOpenDataFile(CheckedFileNumber);
  const ReplacementBar bar = file.layout == DataFileLayout::OldLayout && file.length > 0
                                 ? BarToReplacement(CheckedFileNumber)
                                 : ReplacementBar::None;
  CloseFile(CheckedFileNumber);
  switch (file.layout) {
    case DataFileLayout::OldLayout:
      // An empty file is not converted: there is nothing in it to convert.
      if (file.length == 0) return {Verdict::Empty, "empty", "nothing to update"};
      // What the conversion refuses or leaves alone before it creates anything; a run goes on
      // after a file it leaves alone.
      if (bar != ReplacementBar::None) {
        const Text state = BarredState(bar, "old format");
        if (const int runError = BarRunError(bar); runError != 0) {
          return {Verdict::RunStops, state, RunStopsHere(runError), runError};
        }
        return {Verdict::LeftAlone, state, RunLeavesAlone};
      }
      if (const int runError = ScratchFileRefusal(); runError != 0) {
        return {Verdict::RunStops,
                "old format, directory not writable (" + RunErrorWords(runError) + ")",
                RunStopsHere(runError), runError};
      }
      if (!RecordsWithinPositionLimit(LogRecordNewSize, OldRecordCountOfLength(file.length))) {
        return {Verdict::RunStops, "old format, over 4 GiB once converted",
                RunStopsHere(RunErrorBadRecordNumber), RunErrorBadRecordNumber};
      }
      return OldFormatVerdict(file.length);
    case DataFileLayout::NewLayout:
      return NewFormatVerdict(file);
    case DataFileLayout::NewLayoutTornEnd:
      return TornEndVerdict(file);
    case DataFileLayout::Doubtful:
      break;
  }
  return DoubtfulVerdict(file);
}

void Add(Tally& tally, const Text& name, const FileVerdict& file) {
  ++tally.files;
  switch (file.verdict) {
    case Verdict::Update:
      ++tally.toUpdate;
      break;
    case Verdict::Empty:
      ++tally.empty;
      break;
    case Verdict::AlreadyUpdated:
      ++tally.alreadyUpdated;
      break;
    case Verdict::LeftAlone:
      ++tally.leftAlone;
      break;
    case Verdict::RunStops:
      if (tally.runStops++ == 0) {
        tally.firstStop = name;
        tally.firstRunError = file.runError;
      }
      break;
  }
}

Text SummaryLine(const Tally& tally) {
  if (tally.files == 0) return "Summary: no data files (*.LGD) here, nothing to update.";
  Text line = "Summary: " + std::to_string(tally.files) + " listed, ";
  line += tally.toUpdate == 0 ? Text("nothing to update")
                              : std::to_string(tally.toUpdate) + " to update";
  if (tally.empty > 0) line += ", " + std::to_string(tally.empty) + " empty";
  if (tally.alreadyUpdated > 0) line += ", " + std::to_string(tally.alreadyUpdated) + " up to date";
  if (tally.leftAlone > 0) line += ", " + std::to_string(tally.leftAlone) + " left alone";
  if (tally.runStops > 0) {
    line += "; a run stops at " + EscapedName(tally.firstStop) + " (error " +
            std::to_string(tally.firstRunError) + ")";
  }
  return line + ".";
}

}  // namespace

int CheckListing(const std::vector<MatchingFile>& listing, const CheckLineOutput& writeLine) {
  Tally tally;
  for (const MatchingFile& listed : listing) {
    FileVerdict file = CheckListedFile(listed);
    // A run that stops at an earlier file never reaches this one.
    Text action = tally.runStops > 0
                      ? "not reached (a run stops at " + EscapedName(tally.firstStop) + ")"
                      : file.action;
    writeLine(ShownName(listed.name) + "  " + file.state + ": " + action);
    Add(tally, listed.name, file);
  }
  writeLine(SummaryLine(tally));
  if (tally.runStops > 0) return tally.firstRunError;
  // A file left alone is not in the new layout either: the job is not done.
  return tally.toUpdate > 0 || tally.leftAlone > 0 ? ExitStatusSomethingToUpdate : ExitStatusNormal;
}

void RunCheck() {
  // A run started while another one holds the directory ends at once, before any file. The
  // files are not even read: reading the one under conversion would make that run give it up.
  if (AnotherRunUnderWay()) {
    WriteOutputLine("Summary: another run is under way here: a run started now ends with error " +
                    std::to_string(RunErrorWriteProtectedOrSharing) + ".");
    EndProgram(RunErrorWriteProtectedOrSharing);
  }
  EndProgram(CheckListing(ListDataFiles(), WriteOutputLine));
}
