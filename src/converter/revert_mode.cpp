#include "converter/revert_mode.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "console/line_output.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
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

const Text LeavesAlone = "a revert leaves it alone";

Text StopsHere(int runError) {
  return "a revert stops here (error " + std::to_string(runError) + ")";
}

// An entry passed over by its listing facts: left alone when it holds data, which may be in
// the new layout; skipped when it holds none.
RevertPlan PassedOverPlan(const MatchingFile& listed, RevertAction action) {
  if (PassedOverHoldsData(listed)) return {Plan::LeftAlone, PassedOverState(listed), LeavesAlone};
  return {Plan::Skipped, PassedOverState(listed),
          action == RevertAction::Revert ? "skipped" : "a revert skips it"};
}

// The plan for a file whose format has been read; the same for the revert and its check, which
// differ only in tense.
RevertPlan PlanOfVerdict(const DataFileVerdict& file, RevertAction action) {
  const bool done = action == RevertAction::Revert;
  const Text records = CountedNoun(file.wholeRecords, "record", "records");
  switch (file.layout) {
    case DataFileLayout::OldLayout:
      if (file.length == 0) return {Plan::Empty, "empty", "nothing to revert"};
      return {Plan::OldFormat, "old format", done ? "skipped" : "a revert skips it"};
    case DataFileLayout::NewLayout:
      if (!RevertTurnsBack(file)) {
        return {Plan::AddedTextInUse, "new format, " + records + ", added text in use",
                "left as it is"};
      }
      return {Plan::TurnBack, "new format, " + records,
              done ? "turned back to the old format" : "a revert turns it back"};
    case DataFileLayout::NewLayoutTornEnd:
      return {Plan::LeftAlone, TornEndState(file), LeavesAlone};
    case DataFileLayout::NewLayoutOldAppended:
      if (!RevertTurnsBack(file)) {
        return {Plan::AddedTextInUse, AppendedState(file) + ", added text in use", "left as it is"};
      }
      return {Plan::TurnBack, AppendedState(file),
              done ? "turned back to the old format" : "a revert turns it back"};
    case DataFileLayout::Doubtful:
      break;
  }
  return {Plan::LeftAlone, DoubtfulState(file), LeavesAlone};
}

// The plan of a file the revert does not turn back for a bar to its replacement or a refused
// opening; the plan of the file's layout otherwise.
RevertPlan PlanOfLeftAlone(const EntryPlan& plan) {
  if (plan.unopened) return {Plan::LeftAlone, UnopenedState(plan.leftAlone), LeavesAlone};
  if (plan.bar != ReplacementBar::None) {
    return {Plan::LeftAlone, BarredState(plan.bar, "new format"), LeavesAlone};
  }
  return PlanOfVerdict(plan.verdict, RevertAction::Check);
}

RevertPlan PlanOfStop(const EntryPlan& plan) {
  const int runError = plan.runError;
  switch (plan.stopCause) {
    case StopCause::Barred:
      return {Plan::Stops, BarredState(plan.bar, "new format"), StopsHere(runError), runError};
    case StopCause::ScratchRefused:
      return {Plan::Stops, "new format, directory not writable (" + RunErrorWords(runError) + ")",
              StopsHere(runError), runError};
    case StopCause::NoScratchName:
      return {Plan::Stops, NoScratchNameState(NewFormatWords), StopsHere(runError), runError};
    case StopCause::None:
    case StopCause::CannotOpen:
    case StopCause::TooLarge:  // never for a revert, which makes the file shorter
      break;
  }
  return {Plan::Stops, "cannot be read (" + RunErrorWords(runError) + ")", StopsHere(runError),
          runError};
}

// What a revert would do: the revert's own plan of the entry, the one a run and the check make,
// in the order a revert asks, only looking.
RevertPlan CheckListedFile(const MatchingFile& listed) {
  const EntryPlan plan = PlanListedEntry(listed, PlanLook::LookOnly, PlanWay::Revert);
  switch (plan.action) {
    case EntryAction::PassOver:
    case EntryAction::NotBegun:  // never here: a signal ends a check at once
      break;
    case EntryAction::Convert:
    case EntryAction::Skip:
    case EntryAction::Empty:
      return PlanOfVerdict(plan.verdict, RevertAction::Check);
    case EntryAction::LeaveAlone:
      return PlanOfLeftAlone(plan);
    case EntryAction::Stop:
      return PlanOfStop(plan);
  }
  return PassedOverPlan(listed, RevertAction::Check);
}

// The line of the file a stop left in the new format, and of one it came before.
const Text InterruptedState = "interrupted";
const Text LeftInTheNewFormat = "left in the new format";
const Text LeftAsItWas = "left as it was";

RevertPlan RevertListedFile(const MatchingFile& listed) {
  if (PassedOver(listed)) return PassedOverPlan(listed, RevertAction::Revert);
  // A stop asked for between two files: the next one is not begun.
  if (InterruptingSignal() != 0) return {Plan::Interrupted, InterruptedState, LeftAsItWas};
  const DataFileRevert revert = RevertDataFile(listed.name);
  if (revert.refusal != 0) {
    const EntryPlan plan = PlanRefusedOpening(listed, revert.refusal, revert.refusedFor);
    if (plan.action == EntryAction::Stop) FatalErrorReport(plan.runError);
    return PlanOfLeftAlone(plan);
  }
  if (revert.interrupted) return {Plan::Interrupted, InterruptedState, LeftInTheNewFormat};
  // The stop came while its layout was still being read.
  if (revert.verdict.cutShort) return {Plan::Interrupted, InterruptedState, LeftAsItWas};
  switch (revert.leftAlone) {
    case LeftAlone::No:
      break;
    case LeftAlone::InUseByAnotherProgram:
      return {Plan::LeftAlone, "new format, in use by another program", LeavesAlone};
    case LeftAlone::OwnedByAnotherUser:
      return {Plan::LeftAlone, "new format, owned by another user", LeavesAlone};
  }
  return PlanOfVerdict(revert.verdict, RevertAction::Revert);
}

// An interrupted entry counts as listed, and as nothing else.
using Tally = LineTally<Plan, Plan::Stops, Plan::Interrupted>;

// The summary without its full stop.
Text SummaryWords(const Tally& tally, RevertAction action) {
  const bool done = action == RevertAction::Revert;
  if (tally.files == 0) return "Summary: no data files (*.LGD) here, nothing to revert";
  Text line = "Summary: " + std::to_string(tally.files) + " listed, ";
  if (const int turnedBack = tally.Of(Plan::TurnBack); turnedBack == 0) {
    line += done ? "nothing reverted" : "nothing to revert";
  } else {
    line += std::to_string(turnedBack) + (done ? " reverted" : " to revert");
  }
  line += SummaryPart(tally.Of(Plan::AddedTextInUse), "with added text in use") +
          SummaryPart(tally.Of(Plan::OldFormat), "in the old format") +
          SummaryPart(tally.Of(Plan::Empty), "empty") +
          SummaryPart(tally.Of(Plan::LeftAlone), "left alone") +
          SummaryPart(tally.Of(Plan::Skipped), "skipped");
  if (tally.Stops()) {
    line += "; a revert stops at " + EscapedName(tally.firstStop) + " (error " +
            std::to_string(tally.firstRunError) + ")";
  }
  return line;
}

Text SummaryLine(const Tally& tally, RevertAction action) {
  return SummaryWords(tally, action) + ".";
}

std::string FilesRevertedWords(int count) {
  return std::to_string(count) + (count == 1 ? " file reverted" : " files reverted");
}

// Ends a revert that a stop interrupted at the entry `stoppedAt` (its line written, with what
// the stop left of it), or after the last entry (stoppedAt empty): the summary says so, and a
// line on standard error says what was done.
[[noreturn]] void EndInterrupted(const Tally& tally, const Text& stoppedAt, const Text& left) {
  std::string line = "znupdat: interrupted: " + FilesRevertedWords(tally.Of(Plan::TurnBack));
  if (stoppedAt.empty()) {
    WriteOutputLine(SummaryWords(tally, RevertAction::Revert) + "; interrupted.");
  } else {
    WriteOutputLine(SummaryWords(tally, RevertAction::Revert) + "; interrupted at " +
                    EscapedName(stoppedAt) + ", " + left + ".");
    line += ", " + EscapedName(stoppedAt) + " " + left;
  }
  EndProgram(InterruptedExitStatus(), line);
}

}  // namespace

void RunRevert(RevertAction action) {
  const bool done = action == RevertAction::Revert;
  // As a run: from here on, this is the only one in the directory, and what runs or reverts cut
  // short left under the scratch file's names goes.
  if (done) {
    HandleEndingSignals();
    LockDataDirectory();
  } else {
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
                    (done ? (removed ? "removed" : "kept")
                          : (removed ? "a revert removes it" : "a revert keeps it")));
  }
  Tally tally;
  for (const MatchingFile& listed : ListDataFiles()) {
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
      entry = CheckListedFile(listed);
      // A revert that stops at an earlier file never reaches this one.
      const Text what = tally.Stops()
                            ? "not reached (a revert stops at " + EscapedName(tally.firstStop) + ")"
                            : entry.action;
      WriteOutputLine(ShownName(listed.name) + "  " + entry.state + ": " + what);
    }
    tally.Add(listed.name, entry.plan, entry.runError);
  }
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
