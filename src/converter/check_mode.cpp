#include "converter/check_mode.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/line_output.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/entry_plan.h"
#include "converter/leftover_content.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "converter/report_lines.h"
#include "converter/report_words.h"
#include "replacement/left_alone.h"
#include "replacement/replacement_bars.h"
#include "replacement/run_lock.h"

namespace {

// Skipped: passed over, and holding no data that would stay in the old format (a directory, a
// FIFO, a name that is no DOS name for data in the new format): nothing that needs the update.
// RunStops: a run would end at this file with an error before changing it (and the files after
// it are not reached).
enum class Verdict { Update, Empty, AlreadyUpdated, LeftAlone, Skipped, RunStops };

struct FileVerdict {
  Verdict verdict;
  Text state;              // what the file is
  Text action;             // what a run does with it
  int runError = 0;        // for RunStops, the error a run ends with
  bool oldFormat = false;  // for LeftAlone, data in the old format that a run leaves so
};

using Tally = LineTally<Verdict, Verdict::RunStops, Verdict::RunStops>;

// A line's words (report_words.h): what the file is, then what a run does with it. Both are
// short, so that a line with an 8.3 name fits 80 columns.
const Text RunSkips = SkipsIt(ReportWork::Run);
const Text RunLeavesAlone = LeavesItAlone(ReportWork::Run);

Text RunStopsHere(int runError) {
  return StopsHere(ReportWork::Run, runError);
}

// What the record rule makes of an old-format file of this length: the length divided by 117,
// rounded to the nearest whole number, is the number of records a run writes; a last piece of
// 59 bytes or more is one more, short, record, and one of up to 58 bytes is dropped.
FileVerdict OldFormatVerdict(std::int64_t length) {
  const auto recordSize = static_cast<std::int64_t>(LogRecordOldSize);
  std::int64_t whole = length / recordSize;
  std::int64_t piece = length % recordSize;
  const EntryWords words = OldFormatRunWords(whole, piece, OldRecordCountOfLength(length) > whole);
  return {Verdict::Update, words.state, words.action};
}

FileVerdict NewFormatVerdict(const DataFileVerdict& file) {
  const std::int64_t wrong = file.recordsChecked - file.matchingRecords;
  return {Verdict::AlreadyUpdated, NewFormatState(file.wholeRecords, wrong), RunSkips};
}

FileVerdict TornEndVerdict(const DataFileVerdict& file) {
  return {Verdict::LeftAlone, TornEndState(file), RunLeavesAlone};
}

FileVerdict DoubtfulVerdict(const DataFileVerdict& file) {
  return {Verdict::LeftAlone, DoubtfulState(file), RunLeavesAlone};
}

// An old-format file whose replacement is barred: a run stops at it or leaves it alone.
FileVerdict BarredVerdict(const EntryPlan& plan) {
  const bool appended = plan.verdict.layout == DataFileLayout::NewLayoutOldAppended;
  const Text state = BarredState(plan.bar, appended ? AppendedState(plan.verdict) : OldFormatWords);
  if (plan.action == EntryAction::Stop) {
    return {Verdict::RunStops, state, RunStopsHere(plan.runError), plan.runError};
  }
  return {Verdict::LeftAlone, state, RunLeavesAlone};
}

// A file a run stops at, and why.
FileVerdict StopVerdict(const EntryPlan& plan) {
  const int runError = plan.runError;
  switch (plan.stopCause) {
    case StopCause::Barred:
      return BarredVerdict(plan);
    case StopCause::ScratchRefused:
      return {Verdict::RunStops, ScratchRefusedState(OldFormatWords, runError),
              RunStopsHere(runError), runError};
    case StopCause::TooLarge:
      return {Verdict::RunStops, TooLargeState, RunStopsHere(runError), runError};
    case StopCause::NoScratchName:
      return {Verdict::RunStops, NoScratchNameState(OldFormatWords), RunStopsHere(runError),
              runError};
    case StopCause::None:
    case StopCause::CannotOpen:
      break;
  }
  return {Verdict::RunStops, CannotBeReadState(runError), RunStopsHere(runError), runError};
}

// An entry a run passes over; whether it holds data a run leaves in the old format is the
// check's own look. Only such data is left alone; any other entry a run skips.
FileVerdict PassedOverVerdict(const MatchingFile& listed) {
  const bool oldFormat = PassedOverLeavesOldLayout(listed);
  if (!oldFormat) return {Verdict::Skipped, PassedOverState(listed), RunSkips};
  return {Verdict::LeftAlone, PassedOverOldFormatState(listed), RunLeavesAlone, 0, oldFormat};
}

FileVerdict LeftAloneVerdict(const EntryPlan& plan) {
  // Not opened, so its layout is not known: another program's lease on it, or another user's.
  if (plan.unopened) {
    return {Verdict::LeftAlone, UnopenedState(plan.leftAlone), RunLeavesAlone};
  }
  if (plan.bar != ReplacementBar::None) return BarredVerdict(plan);
  if (plan.verdict.layout == DataFileLayout::NewLayoutTornEnd) return TornEndVerdict(plan.verdict);

  return DoubtfulVerdict(plan.verdict);
}

// The run's own plan for the entry, in the check's words. Where the run ends with the plan's
// error, the check reports it and goes on.
FileVerdict CheckListedFile(const MatchingFile& listed, const EntryPlan& plan) {
  switch (plan.action) {
    case EntryAction::PassOver:
    case EntryAction::NotBegun:  // never here: a signal ends a check at once
      break;
    case EntryAction::Convert:
      if (plan.verdict.layout == DataFileLayout::NewLayoutOldAppended) {
        return {Verdict::Update, AppendedState(plan.verdict), RunConvertsAppended};
      }
      return OldFormatVerdict(plan.verdict.length);
    case EntryAction::Skip:
      return NewFormatVerdict(plan.verdict);
    case EntryAction::Empty:
      return {Verdict::Empty, EmptyState, NothingToUpdate};
    case EntryAction::LeaveAlone:
      return LeftAloneVerdict(plan);
    case EntryAction::Stop:
      return StopVerdict(plan);
  }
  return PassedOverVerdict(listed);
}

Text SummaryLine(const Tally& tally) {
  CheckCounts counts;
  counts.shared = tally.Summary(Verdict::Empty, Verdict::LeftAlone, Verdict::Skipped);
  counts.toUpdate = tally.Of(Verdict::Update);
  counts.upToDate = tally.Of(Verdict::AlreadyUpdated);
  return CheckSummary(counts);
}

}  // namespace

int CheckListing(const std::vector<MatchingFile>& listing, const CheckLineOutput& writeLine) {
  Tally tally;
  std::size_t aheadUntil = 0;
  for (std::size_t at = 0; at < listing.size(); ++at) {
    const MatchingFile& listed = listing[at];
    const EntryPlan plan = PlanListedEntry(listed, PlanLook::LookOnly);
    OpenAheadAfterALook(listing, at, plan, aheadUntil);
    FileVerdict file = CheckListedFile(listed, plan);
    // A run that stops at an earlier file never reaches this one.
    Text action =
        tally.Stops() ? NotReached(ReportWork::Run, EscapedName(tally.firstStop)) : file.action;
    writeLine(ShownName(listed.name) + "  " + file.state + ": " + action);
    tally.Add(listed.name, file.verdict, file.runError);
  }
  CloseRecordFilesAhead();
  writeLine(SummaryLine(tally) + HiddenOpenersNote(tally.files));
  if (tally.Stops()) return tally.firstRunError;
  // A file left alone is not in the new layout either: the job is not done.
  return tally.Of(Verdict::Update) > 0 || tally.Of(Verdict::LeftAlone) > 0
             ? ExitStatusSomethingToUpdate
             : ExitStatusNormal;
}

void SayWhetherWorkCanStart(ReportWork work) {
  // The files are not even read: reading the one under conversion would only disturb that run.
  if (AnotherRunUnderWay()) {
    WriteOutputLine(AnotherRunSummary(work, RunErrorWriteProtectedOrSharing));
    EndProgram(RunErrorWriteProtectedOrSharing);
  }
  if (!RunLockNameFree()) {
    WriteOutputLine(NoLockNameSummary(work, RunErrorDirectoryFull));
    EndProgram(RunErrorDirectoryFull);
  }
}

void RunCheck() {
  // The directory is listed once: the data files, and from the same listing the lock files of
  // any run under way and what runs cut short left under the scratch file's names.
  ListDataFilesForTheLook();
  // A run that cannot take the directory's lock ends at once, before any file.
  SayWhetherWorkCanStart(ReportWork::Run);
  // What is found under the scratch file's names first: what a run removes and what it keeps.
  for (const Leftover& leftover : LookAtLeftoverScratchFiles()) {
    WriteOutputLine(ShownName(leftover.name) + "  " + LeftoverState(leftover.fate) + ": " +
                    LeftoverAction(ReportWork::Run, leftover.fate == LeftoverFate::Removed));
  }
  EndProgram(CheckListing(DataFilesListed(), WriteOutputLine));
}
