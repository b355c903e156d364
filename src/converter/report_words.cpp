/*
 * Turns verdicts, error numbers and counts into the text of report lines and summaries; it prints
 * nothing and keeps no changing state. The state functions word what an entry is, the action
 * functions what is done with it, and the summary functions join counts into one sentence. A
 * ReportWork argument picks between run and revert wording, and a `done` flag between work
 * finished and work foretold. Pieces carry their own leading commas, semicolons or blanks, so the
 * order in which they are joined matters.
 */
#include "converter/report_words.h"

#include <string>

#include "console/counted_noun.h"
#include "console/exit_statuses.h"
#include "converter/log_records.h"

// --- What an entry is.

const Text OldFormatWords = "old format";
// A const at namespace scope is local to its file by default; the extern declarations in the
// included header are what let other files link to these.
const Text NewFormatWords = "new format";
const Text EmptyState = "empty";

// The result carries no parentheses, since ScratchRefusedState and CannotBeReadState put it inside
// theirs. A number without a case is still reported, as "error " and the number.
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
    case RunErrorWriteProtectedOrSharing:
      return "read-only file system";
    default:
      return "error " + std::to_string(runError);
  }
}

Text PassedOverState(const MatchingFile& listed) {
  return listed.regularFile ? "not a DOS file name" : "not a regular file";
}

// A regular file holds the old data itself; anything else passed over, such as a link, can only
// lead to it, hence the two endings.
Text PassedOverOldFormatState(const MatchingFile& listed) {
  return PassedOverState(listed) + (listed.regularFile ? ", old format" : ", leads to old format");
}

Text TornEndState(const DataFileVerdict& file) {
  return file.wholeRecords == 0 ? "new format, its one record cut short"
                                : "new format, its last record cut short";
}

// The division drops a remainder without a word, so the count is exact only for whole appended
// records: 2340 bytes at 117 each give "20 old records".
Text AppendedState(const DataFileVerdict& file) {
  return "new format, " +
         CountedNoun(file.appendedBytes / static_cast<std::int64_t>(LogRecordOldSize), "old record",
                     "old records") +
         " appended";
}

// SomeRecordsLookNew leaves the switch for the counted wording at the end, and the other cases
// return at once. With 3 of 10 checked records matching, the text is "format not clear (3 of 10
// records look new)".
Text DoubtfulState(const DataFileVerdict& file) {
  switch (file.doubt) {
    case Doubt::SomeRecordsLookNew:
      break;
    case Doubt::TooShortToTell:
      return "format not clear (too short to tell)";
    case Doubt::BothLayoutsFit:
      return "format not clear (fits either format)";
    case Doubt::AppendedNotClear:
      return "new format, then " + CountedNoun(file.appendedBytes, "byte", "bytes") + " not clear";
    case Doubt::DatedAsNewRecords:
      return "format not clear (dated as the new format, its day numbers do not fit)";
  }
  return "format not clear (" + std::to_string(file.matchingRecords) + " of " +
         std::to_string(file.recordsChecked) + " records look new)";
}

// Any value but InUseByAnotherProgram is worded as another owner, LeftAlone::No included, so call
// this only for a file that really was left alone.
Text UnopenedState(LeftAlone why) {
  return why == LeftAlone::InUseByAnotherProgram ? "in use by another program"
                                                 : "owned by another user";
}

// For None the format words are dropped too: the result is empty, not the bare format, so a caller
// can test it for emptiness.
Text BarredState(ReplacementBar bar, const Text& format) {
  switch (bar) {
    case ReplacementBar::None:
      break;
    case ReplacementBar::InUseByAnotherProgram:
      return format + ", in use by another program";
    case ReplacementBar::FixedInPlace:
      return format + ", but immutable, append-only or a mount point";
    case ReplacementBar::ReadOnly:
      return format + ", but read-only";
    case ReplacementBar::OwnedByAnotherUser:
      return format + ", owned by another user";
  }
  return Text();
}

Text ScratchRefusedState(const Text& format, int runError) {
  return format + ", directory not writable (" + RunErrorWords(runError) + ")";
}

Text NoScratchNameState(const Text& format) {
  return format + ", no free scratch name";
}

Text CannotBeReadState(int runError) {
  return "cannot be read (" + RunErrorWords(runError) + ")";
}

const Text TooLargeState = "old format, over 4 GiB once converted";

// The words for Removed give the reason the file may go; what is done with it comes from
// LeftoverAction.
Text LeftoverState(LeftoverFate fate) {
  switch (fate) {
    case LeftoverFate::Removed:
      return "left by a run or revert cut short";
    case LeftoverFate::HoldsData:
      return "holds data no data file holds";
    case LeftoverFate::NotARunsLeftover:
      return "not known as a run's leftover";
    case LeftoverFate::HasAnotherName:
      return "has another name";
    case LeftoverFate::AnotherUsers:
      break;
  }
  return "another user's";
}

// --- What the check says a run does.

namespace {
const Text RunUpdates = "a run updates it";
}  // namespace

const Text RunConvertsAppended = "a run converts them";
const Text NothingToUpdate = "nothing to update";

// A piece of 0 is settled first, so shortRecordKept counts only when bytes are left over. With 5
// whole records and 100 bytes more, a kept piece gives "5 records and a short one"; a dropped one
// leaves "5 records" and puts the loss in the action.
EntryWords OldFormatRunWords(std::int64_t whole, std::int64_t piece, bool shortRecordKept) {
  const Text records = CountedNoun(whole, "record", "records");
  if (piece == 0) return {"old format, " + records, RunUpdates};
  if (shortRecordKept) {
    if (whole == 0) return {"old format, one short record", RunUpdates};
    return {"old format, " + records + " and a short one", RunUpdates};
  }
  // The piece is dropped from here on. Without a whole record before it nothing remains to
  // convert, so the action warns that the updated file will be empty.
  if (whole == 0) {
    return {"old format, " + CountedNoun(piece, "byte", "bytes") + ", not a whole record",
            RunUpdates + " (empty)"};
  }
  return {"old format, " + records,
          RunUpdates + " (last " + CountedNoun(piece, "byte", "bytes") + " dropped)"};
}

// `wrong` is a part of `whole`, not an addition to it: 12 and 2 give "12 records (2 with a wrong
// day number)".
Text NewFormatState(std::int64_t whole, std::int64_t wrong) {
  Text state = "new format, " + CountedNoun(whole, "record", "records");
  if (wrong > 0) state += " (" + std::to_string(wrong) + " with a wrong day number)";
  return state;
}

// Here and in the functions below, whatever is not Run is worded as a revert; a third ReportWork
// value would need each of these choices extended.
Text SkipsIt(ReportWork work) {
  return work == ReportWork::Run ? "a run skips it" : "a revert skips it";
}

Text LeavesItAlone(ReportWork work) {
  return work == ReportWork::Run ? "a run leaves it alone" : "a revert leaves it alone";
}

Text StopsHere(ReportWork work, int runError) {
  return (work == ReportWork::Run ? "a run stops here (error " : "a revert stops here (error ") +
         std::to_string(runError) + ")";
}

// stopAt goes into the line as it is, so it must already be escaped for display.
Text NotReached(ReportWork work, const Text& stopAt) {
  return (work == ReportWork::Run ? "not reached (a run stops at "
                                  : "not reached (a revert stops at ") +
         stopAt + ")";
}

Text LeftoverAction(ReportWork work, bool removed) {
  if (work == ReportWork::Run) return removed ? "a run removes it" : "a run keeps it";
  return removed ? "a revert removes it" : "a revert keeps it";
}

namespace {
// The first literal is made a std::string because two char pointers cannot be joined with +.
Text CannotStartSummary(const char* why, ReportWork work, int status) {
  return std::string("Summary: ") + why + ": " + (work == ReportWork::Run ? "a run" : "a revert") +
         " started now ends with error " + std::to_string(status) + ".";
}
}  // namespace

Text AnotherRunSummary(ReportWork work, int status) {
  return CannotStartSummary("another run is under way here", work, status);
}

Text NoLockNameSummary(ReportWork work, int status) {
  return CannotStartSummary("no free lock file name here", work, status);
}

// The comma belongs to the part, so a count of 0 takes its separator away with it.
Text SummaryPart(int count, const char* words) {
  return count > 0 ? ", " + std::to_string(count) + " " + words : Text();
}

namespace {

// How both summaries begin: "Summary: 3 listed, ".
Text SummaryStart(const SummaryCounts& counts) {
  return "Summary: " + std::to_string(counts.listed) + " listed, ";
}

// How both summaries end: the entries left alone and skipped, and where the work stops.
Text SummaryEnd(const SummaryCounts& counts, ReportWork work) {
  Text end = SummaryPart(counts.leftAlone, "left alone") + SummaryPart(counts.skipped, "skipped");
  // firstStop and firstRunError mean something only when stops is set. The full stop is left to
  // the caller, because a revert's summary may still be continued.
  if (counts.stops) {
    end += (work == ReportWork::Run ? "; a run stops at " : "; a revert stops at ") +
           counts.firstStop + " (error " + std::to_string(counts.firstRunError) + ")";
  }
  return end;
}

}  // namespace

Text CheckSummary(const CheckCounts& counts) {
  const SummaryCounts& shared = counts.shared;
  if (shared.listed == 0) return "Summary: no data files (*.LGD) here, nothing to update.";
  Text line = SummaryStart(shared);
  // The first item is worded even for a count of 0, since the parts after it begin with a comma.
  // Five listed, with 2 to update, 1 empty, 1 up to date and 1 left alone, give "Summary: 5
  // listed, 2 to update, 1 empty, 1 up to date, 1 left alone."
  line += counts.toUpdate == 0 ? NothingToUpdate : std::to_string(counts.toUpdate) + " to update";
  line += SummaryPart(shared.empty, "empty") + SummaryPart(counts.upToDate, "up to date");
  return line + SummaryEnd(shared, ReportWork::Run) + ".";
}

// --- What the revert does.

Text AddedTextInUseState(const Text& format) {
  return format + ", added text in use";
}

Text TurnsItBack(bool done) {
  return done ? "turned back to the old format" : "a revert turns it back";
}

Text RevertSkips(bool done) {
  return done ? "skipped" : SkipsIt(ReportWork::Revert);
}

const Text LeftAsItIs = "left as it is";
const Text NothingToRevert = "nothing to revert";

Text RevertLeftoverAction(bool done, bool removed) {
  if (done) return removed ? "removed" : "kept";
  return LeftoverAction(ReportWork::Revert, removed);
}

const Text InterruptedState = "interrupted";
const Text LeftInTheNewFormat = "left in the new format";
const Text LeftAsItWas = "left as it was";

Text RevertSummaryWords(const RevertCounts& counts, bool done) {
  const SummaryCounts& shared = counts.shared;
  if (shared.listed == 0) return "Summary: no data files (*.LGD) here, nothing to revert";
  Text line = SummaryStart(shared);
  // `done` changes only this item; the counts that follow read the same for a finished revert and
  // for its check.
  if (counts.turnedBack == 0) {
    line += done ? "nothing reverted" : "nothing to revert";
  } else {
    line += std::to_string(counts.turnedBack) + (done ? " reverted" : " to revert");
  }
  line += SummaryPart(counts.addedTextInUse, "with added text in use") +
          SummaryPart(counts.oldFormat, "in the old format") + SummaryPart(shared.empty, "empty");
  return line + SummaryEnd(shared, ReportWork::Revert);
}

// Begins with a semicolon and brings the full stop, to fit straight onto RevertSummaryWords.
// `left` is ignored when stoppedAt is empty.
Text InterruptedSummaryEnd(const Text& stoppedAt, const Text& left) {
  if (stoppedAt.empty()) return "; interrupted.";
  return "; interrupted at " + stoppedAt + ", " + left + ".";
}

// The leading blank separates the note from the full stop of the summary before it.
const Text HiddenOpenersNoteWords =
    " Note: a program that has a file open by another path cannot be seen on this file "
    "system: close the logbook program first.";
