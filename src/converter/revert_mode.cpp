#include "converter/revert_mode.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "console/line_output.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "console/stderr_words.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/check_mode.h"
#include "converter/convert_file.h"
#include "converter/entry_plan.h"
#include "converter/leftover_content.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "converter/report_lines.h"
#include "converter/report_words.h"
#include "converter/revert_file.h"
#include "replacement/left_alone.h"
#include "replacement/replacement_bars.h"
#include "replacement/run_lock.h"

namespace {

// What a revert does with one listed entry. Stops: it ends at this file with an error before
// changing it (the check only; the revert itself ends there with its report). Interrupted: a
// stop (Ctrl+C, a signal) was asked for during its turn, or before it (the revert only).
enum class Plan {
  TurnBack,
  AddedTextInUse,
  OldFormat,
  Empty,
  LeftAlone,
  Skipped,  // passed over, holding no data at all (a directory, a FIFO): nothing to turn back
  Stops,
  Interrupted
};

struct RevertPlan {
  Plan plan;
  Text state;   // what the entry is
  Text action;  // what the revert does (or would do) with it
  int runError = 0;
};

// The line of a file left alone: for a bar to its replacement, a refused opening, added text in
// use, or its layout.
RevertPlan LineOfLeftAlone(const EntryPlan& plan) {
  const Text leavesAlone = LeavesItAlone(ReportWork::Revert);
  if (plan.unopened) return {Plan::LeftAlone, UnopenedState(plan.leftAlone), leavesAlone};
  if (plan.bar != ReplacementBar::None) {
    return {Plan::LeftAlone, BarredState(plan.bar, NewFormatWords), leavesAlone};
  }
  const DataFileVerdict& file = plan.verdict;
  switch (file.layout) {
    case DataFileLayout::NewLayout:
      return {Plan::AddedTextInUse, AddedTextInUseState(NewFormatState(file.wholeRecords, 0)),
              LeftAsItIs};
    case DataFileLayout::NewLayoutOldAppended:
      return {Plan::AddedTextInUse, AddedTextInUseState(AppendedState(file)), LeftAsItIs};
    case DataFileLayout::NewLayoutTornEnd:
      return {Plan::LeftAlone, TornEndState(file), leavesAlone};
    case DataFileLayout::OldLayout:  // never left alone for its layout
    case DataFileLayout::Doubtful:
      break;
  }
  return {Plan::LeftAlone, DoubtfulState(file), leavesAlone};
}

RevertPlan LineOfStop(const EntryPlan& plan) {
  const int runError = plan.runError;
  const Text stopsHere = StopsHere(ReportWork::Revert, runError);
  switch (plan.stopCause) {
    case StopCause::Barred:
      return {Plan::Stops, BarredState(plan.bar, NewFormatWords), stopsHere, runError};
    case StopCause::ScratchRefused:
      return {Plan::Stops, ScratchRefusedState(NewFormatWords, runError), stopsHere, runError};
    case StopCause::NoScratchName:
      return {Plan::Stops, NoScratchNameState(NewFormatWords), stopsHere, runError};
    case StopCause::None:
    case StopCause::CannotOpen:
    case StopCause::TooLarge:  // never for a revert, which makes the file shorter
      break;
  }
  return {Plan::Stops, CannotBeReadState(runError), stopsHere, runError};
}

// The line of a listed entry from the revert's plan of it: the plan the check makes by looking
// (PlanListedEntry), or the one of what the revert did (PlanOfRevert). Both are worded alike;
// only the tense of what is done differs.
RevertPlan LineOfPlan(const MatchingFile& listed, const EntryPlan& plan, RevertAction action) {
  const bool done = action == RevertAction::Revert;
  const DataFileVerdict& file = plan.verdict;
  switch (plan.action) {
    case EntryAction::PassOver:
      break;
    case EntryAction::NotBegun:
      return {Plan::Interrupted, InterruptedState, LeftAsItWas};
    case EntryAction::Convert:
      return {Plan::TurnBack,
              file.layout == DataFileLayout::NewLayoutOldAppended
                  ? AppendedState(file)
                  : NewFormatState(file.wholeRecords, 0),
              TurnsItBack(done)};
    case EntryAction::Skip:
      return {Plan::OldFormat, OldFormatWords, RevertSkips(done)};
    case EntryAction::Empty:
      return {Plan::Empty, EmptyState, NothingToRevert};
    case EntryAction::LeaveAlone:
      return LineOfLeftAlone(plan);
    case EntryAction::Stop:
      return LineOfStop(plan);
  }
  // Passed over by its listing facts: left alone when it holds data, which may be in the new
  // layout; skipped when it holds none.
  if (PassedOverHoldsData(listed)) {
    return {Plan::LeftAlone, PassedOverState(listed), LeavesItAlone(ReportWork::Revert)};
  }
  return {Plan::Skipped, PassedOverState(listed), RevertSkips(done)};
}

// What a revert would do: the revert's own plan of the entry, the one a run and the check make,
// in the order a revert asks, only looking; once a look at the other processes was made, the
// entries after it are opened ahead of their turn for one look at them all.
RevertPlan CheckListedFile(const std::vector<MatchingFile>& listing, std::size_t at,
                           std::size_t& aheadUntil) {
  const EntryPlan plan = PlanListedEntry(listing[at], PlanLook::LookOnly, PlanWay::Revert);
  OpenAheadAfterALook(listing, at, plan, aheadUntil);
  return LineOfPlan(listing[at], plan, RevertAction::Check);
}

RevertPlan RevertListedFile(const MatchingFile& listed) {
  // Passed over, or a stop asked for between two files: the next one is not begun.
  if (PassedOver(listed) || InterruptingSignal() != 0) {
    EntryPlan unopened;
    if (!PassedOver(listed)) unopened.action = EntryAction::NotBegun;
    return LineOfPlan(listed, unopened, RevertAction::Revert);
  }
  const DataFileRevert revert = RevertDataFile(listed.name);
  if (revert.refusal != 0) {
    const EntryPlan plan = PlanRefusedOpening(listed, revert.refusal, revert.refusedFor);
    if (plan.action == EntryAction::Stop) FatalErrorReport(plan.runError);
    return LineOfPlan(listed, plan, RevertAction::Revert);
  }
  if (revert.interrupted) return {Plan::Interrupted, InterruptedState, LeftInTheNewFormat};
  return LineOfPlan(listed, PlanOfRevert(revert), RevertAction::Revert);
}

// An interrupted entry counts as listed, and as nothing else.
using Tally = LineTally<Plan, Plan::Stops, Plan::Interrupted>;

// The summary without its full stop.
Text SummaryWords(const Tally& tally, RevertAction action) {
  RevertCounts counts;
  counts.shared = tally.Summary(Plan::Empty, Plan::LeftAlone, Plan::Skipped);
  counts.turnedBack = tally.Of(Plan::TurnBack);
  counts.addedTextInUse = tally.Of(Plan::AddedTextInUse);
  counts.oldFormat = tally.Of(Plan::OldFormat);
  return RevertSummaryWords(counts, action == RevertAction::Revert);
}

Text SummaryLine(const Tally& tally, RevertAction action) {
  return SummaryWords(tally, action) + ".";
}

// Ends a revert that a stop interrupted at the entry `stoppedAt` (its line written, with what
// the stop left of it), or after the last entry (stoppedAt empty): the summary says so, and a
// line on standard error says what was done.
[[noreturn]] void EndInterrupted(const Tally& tally, const Text& stoppedAt, const Text& left) {
  WriteOutputLine(SummaryWords(tally, RevertAction::Revert) +
                  InterruptedSummaryEnd(stoppedAt.empty() ? Text() : EscapedName(stoppedAt), left));
  EndProgram(InterruptedExitStatus(),
             RevertInterruptedLine(tally.Of(Plan::TurnBack),
                                   stoppedAt.empty() ? Text() : EscapedName(stoppedAt), left));
}

}  // namespace

void RunRevert(RevertAction action) {
  const bool done = action == RevertAction::Revert;
  // As a run: from here on, this is the only one in the directory, and what runs or reverts cut
  // short left under the scratch file's names goes. The directory is listed once (with the
  // lock held, for the revert): the data files, and from the same listing the lock files of
  // any other run and what runs cut short left under the scratch file's names.
  if (done) {
    HandleEndingSignals();
    TakeDataDirectoryLock();
    ListDataFilesOnce();
    EndIfAnotherRunHere();
  } else {
    ListDataFilesForTheLook();
    // Nothing is read while another run works here, its scratch file least of all.
    SayWhetherWorkCanStart(ReportWork::Revert);
  }
  const std::vector<Leftover> leftovers =
      done ? RemoveLeftoverScratchFiles() : LookAtLeftoverScratchFiles();
  if (done) {
    // Ctrl+C or an ending signal stops the revert at a safe point: the file under way stays in
    // the new format and the files before it stay turned back.
    BeginInterruptibleWork();
  }
  // What was found under the scratch file's names is said first.
  for (const Leftover& leftover : leftovers) {
    const bool removed = leftover.fate == LeftoverFate::Removed;
    WriteOutputLine(ShownName(leftover.name) + "  " + LeftoverState(leftover.fate) + ": " +
                    RevertLeftoverAction(done, removed));
  }
  Tally tally;
  const std::vector<MatchingFile> listing = DataFilesListed();
  std::size_t aheadUntil = 0;
  for (std::size_t at = 0; at < listing.size(); ++at) {
    const MatchingFile& listed = listing[at];
    RevertPlan entry;
    if (done) {
      // The name goes first, so that an error report that ends the revert follows the name of
      // the file it ended at.
      WriteOutputText(ShownName(listed.name) + "  ");
      // A failure from here on names this file on standard error, as a run's does.
      SetFailureSubject(listed.name);
      entry = RevertListedFile(listed);
      SetFailureSubject("");
      WriteOutputLine(entry.state + ": " + entry.action);
      if (entry.plan == Plan::Interrupted) {
        tally.Add(listed.name, entry.plan, entry.runError);
        EndInterrupted(tally, listed.name, entry.action);
      }
    } else {
      entry = CheckListedFile(listing, at, aheadUntil);
      // A revert that stops at an earlier file never reaches this one.
      const Text what = tally.Stops() ? NotReached(ReportWork::Revert, EscapedName(tally.firstStop))
                                      : entry.action;
      WriteOutputLine(ShownName(listed.name) + "  " + entry.state + ": " + what);
    }
    tally.Add(listed.name, entry.plan, entry.runError);
  }
  CloseRecordFilesAhead();
  if (done) {
    EndInterruptibleWork();
    if (InterruptingSignal() != 0) EndInterrupted(tally, Text(), Text());
  }
  WriteOutputLine(SummaryLine(tally, action) + (done ? Text() : HiddenOpenersNote(tally.files)));
  if (tally.Stops()) EndProgram(tally.firstRunError);
  // The job is done when no file is (after a revert: is left) in the new format. A file left
  // alone may be in it, as one whose last record is cut short is.
  const bool inTheNewFormat = tally.Of(Plan::AddedTextInUse) > 0 || tally.Of(Plan::LeftAlone) > 0 ||
                              (!done && tally.Of(Plan::TurnBack) > 0);
  EndProgram(inTheNewFormat ? ExitStatusSomeInTheNewLayout : ExitStatusNoneInTheNewLayout);
}
