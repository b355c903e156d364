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

namespace {

constexpr int FileNameWidth = 12;
constexpr int CheckedFileNumber = 1;

// RunStops: a run would end at this file with an error before changing it (and the files after
// it are not reached).
enum class Verdict { Update, Empty, AlreadyUpdated, LeftAlone, RunStops };

struct FileVerdict {
  Verdict verdict;
  Text reason;       // what a run does with the file, and why
  int runError = 0;  // for RunStops, the error a run ends with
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

Text Count(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The name as the listing returned it, control bytes shown as \xNN so that every file takes
// exactly one line.
Text EscapedName(const Text& name) {
  static const char Hex[] = "0123456789ABCDEF";
  Text shown;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += "\\x";
      shown += Hex[byte >> 4];
      shown += Hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

// Blank-filled to the width of a data file name, so the reasons line up.
Text ShownName(const Text& name) {
  Text shown = EscapedName(name);
  if (shown.size() < FileNameWidth) shown += Blanks(FileNameWidth - static_cast<int>(shown.size()));
  return shown;
}

Text RunErrorWords(int runError) {
  switch (runError) {
    case RunErrorFileNotFound:
      return "no such file";
    case RunErrorAccessDenied:
      return "access denied";
    case RunErrorDeviceFault:
      return "device fault";
    case RunErrorPathNotFound:
      return "path not found";
    default:
      return "error " + std::to_string(runError);
  }
}

// What the record rule makes of an old-layout file of this length: the length divided by 117,
// rounded to the nearest whole number, is the number of records a run writes.
Text OldLayoutReason(std::int64_t length) {
  const auto recordSize = static_cast<std::int64_t>(LogRecordOldSize);
  std::int64_t whole = length / recordSize;
  std::int64_t piece = length % recordSize;
  std::int64_t converted = OldRecordCountOfLength(length);
  Text bytes = Count(piece, "byte", "bytes");
  if (piece == 0) return "old layout, " + Count(whole, "record", "records") + ": a run updates it";
  Text layout = whole == 0 ? "old layout, no whole record, " + bytes
                           : "old layout, " + Count(whole, "record", "records") + " and " +
                                 Count(piece, "more byte", "more bytes");
  if (converted > whole) {
    return layout + ": a run updates it as " + Count(converted, "record", "records") +
           (converted == 1 ? ", the " : ", the last one the ") + bytes + " padded with " +
           Count(recordSize - piece, "zero byte", "zero bytes");
  }
  const Text dropped = " (a piece of up to 58 bytes is no record)";
  if (whole == 0)
    return layout + ": a run drops the " + bytes + dropped + " and leaves an empty file";
  return layout + ": a run updates " +
         (whole == 1 ? Text("the record") : "the " + Count(whole, "record", "records")) +
         " and drops the " + bytes + dropped;
}

Text NewLayoutReason(const DataFileVerdict& file) {
  Text reason = "already in the new layout, " + Count(file.wholeRecords, "record", "records");
  std::int64_t stale = file.recordsChecked - file.matchingRecords;
  if (stale > 0) {
    reason += " (" + std::to_string(stale) + (stale == 1 ? " does" : " do") +
              " not hold its own day number)";
  }
  return reason + ": a run skips it";
}

Text TornEndReason(const DataFileVerdict& file) {
  std::int64_t piece = file.length % static_cast<std::int64_t>(LogRecordNewSize);
  if (file.wholeRecords == 0) {
    return "in the new layout, its one record cut short (" + std::to_string(piece) + " of " +
           std::to_string(LogRecordNewSize) + " bytes): left alone, a run does not touch it";
  }
  return "in the new layout, " + Count(file.wholeRecords, "record", "records") +
         ", then a last record cut short (" + std::to_string(piece) + " of " +
         std::to_string(LogRecordNewSize) + " bytes): left alone, a run does not touch it";
}

Text DoubtfulReason(const DataFileVerdict& file) {
  const Text leftAlone = ": left alone, a run does not touch it";
  if (file.recordsChecked == 1) {
    return "layout not clear: its one 164-byte record holds its own day number, but its last 45 "
           "bytes are not blank" +
           leftAlone;
  }
  return "layout not clear: " + std::to_string(file.matchingRecords) + " of its " +
         std::to_string(file.recordsChecked) + " 164-byte records " +
         (file.matchingRecords == 1 ? "holds" : "hold") + " its own day number" + leftAlone;
}

// Decides as a run does: the entries it passes over by the listing's facts, the others by the
// run's own classification. Only the opening differs, so that a file that cannot be read is
// reported instead of ending the check.
FileVerdict CheckListedFile(const MatchingFile& listed) {
  if (!PassedOverText(listed).empty()) {
    return {Verdict::LeftAlone,
            listed.regularFile
                ? "not a DOS 8.3 file name: left alone, a run does not open it"
                : "not a regular file (a directory, link, pipe, socket or device): left alone, a "
                  "run does not open it"};
  }
  const Text& name = listed.name;
  if (int refusal = TryOpenExistingRecordFile(CheckedFileNumber, name, LogRecordNewSize)) {
    return {Verdict::RunStops,
            "cannot be read (" + RunErrorWords(refusal) +
                "): a run stops at this file with error " + std::to_string(refusal),
            refusal};
  }
  DataFileVerdict file = ClassifyOpenDataFile(CheckedFileNumber);
  const bool replaceable = DataFileReplaceable(CheckedFileNumber);
  CloseFile(CheckedFileNumber);
  switch (file.layout) {
    case DataFileLayout::OldLayout:
      // An empty file is not converted: there is nothing in it to convert.
      if (file.length == 0) return {Verdict::Empty, "empty: nothing to update"};
      // What the conversion refuses before it creates anything, in the order it asks.
      if (!replaceable) {
        return {Verdict::RunStops,
                Text("old layout") +
                    ", but read-only (no write permission), so it cannot be replaced: a run "
                    "stops at this file with error " +
                    std::to_string(RunErrorAccessDenied),
                RunErrorAccessDenied};
      }
      if (!RecordsWithinPositionLimit(LogRecordNewSize, OldRecordCountOfLength(file.length))) {
        return {Verdict::RunStops,
                "old layout, " + Count(OldRecordCountOfLength(file.length), "record", "records") +
                    ", too large: in the new layout it would pass the 4 GiB limit; a run stops "
                    "at this file with error " +
                    std::to_string(RunErrorBadRecordNumber),
                RunErrorBadRecordNumber};
      }
      return {Verdict::Update, OldLayoutReason(file.length)};
    case DataFileLayout::NewLayout:
      return {Verdict::AlreadyUpdated, NewLayoutReason(file)};
    case DataFileLayout::NewLayoutTornEnd:
      return {Verdict::LeftAlone, TornEndReason(file)};
    case DataFileLayout::Doubtful:
      break;
  }
  return {Verdict::LeftAlone, DoubtfulReason(file)};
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
  if (tally.alreadyUpdated > 0)
    line += ", " + std::to_string(tally.alreadyUpdated) + " already updated";
  if (tally.leftAlone > 0) line += ", " + std::to_string(tally.leftAlone) + " left alone";
  if (tally.runStops > 0) {
    line += ", " + std::to_string(tally.runStops) + " that stop a run: it ends at " +
            EscapedName(tally.firstStop) + " with error " + std::to_string(tally.firstRunError);
  }
  return line + ".";
}

}  // namespace

void RunCheck() {
  Tally tally;
  for (const MatchingFile& listed : ListDataFiles()) {
    FileVerdict file = CheckListedFile(listed);
    WriteOutputLine(ShownName(listed.name) + "  " + file.reason);
    Add(tally, listed.name, file);
  }
  WriteOutputLine(SummaryLine(tally));
  if (tally.runStops > 0) EndProgram(tally.firstRunError);
  // A file left alone is not in the new layout either: the job is not done.
  EndProgram(tally.toUpdate > 0 || tally.leftAlone > 0 ? ExitStatusSomethingToUpdate
                                                       : ExitStatusNormal);
}
