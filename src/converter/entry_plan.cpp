#include "converter/entry_plan.h"

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "console/stderr_words.h"
#include "converter/convert_file.h"
#include "converter/data_file_replacement.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "converter/revert_file.h"
#include "replacement/reservation.h"
#include "replacement/scratch_file.h"

namespace {

EntryPlan Planned(EntryAction action, const DataFileVerdict& verdict) {
  EntryPlan plan;
  plan.action = action;
  plan.verdict = verdict;
  return plan;
}

EntryPlan Stopping(StopCause cause, int runError, const DataFileVerdict& verdict) {
  EntryPlan plan = Planned(EntryAction::Stop, verdict);
  plan.stopCause = cause;
  plan.runError = runError;
  return plan;
}

// The bar the replacement meets first. The run's watch is its look at the other processes, and
// it stays on through the conversion; the check only looks.
ReplacementBar FirstBar(PlanLook look, DataFileUnderWay& file) {
  return look == PlanLook::LookOnly ? BarToReplacement(file.fileNumber) : WatchForReplacement(file);
}

// A file to be replaced: what the replacement refuses or leaves alone before it creates
// anything, in the order it asks.
EntryPlan PlanReplacementSteps(const DataFileVerdict& verdict, PlanLook look, PlanWay way,
                               DataFileUnderWay& file) {
  const ReplacementBar bar = FirstBar(look, file);
  if (bar != ReplacementBar::None) {
    EntryPlan plan;
    if (const int runError = BarRunError(bar); runError != 0) {
      plan = Stopping(StopCause::Barred, runError, verdict);
      plan.failureCause = BarFailureCause(bar);
    } else {
      plan = Planned(EntryAction::LeaveAlone, verdict);
      plan.leftAlone = bar == ReplacementBar::InUseByAnotherProgram
                           ? LeftAlone::InUseByAnotherProgram
                           : LeftAlone::OwnedByAnotherUser;
    }
    plan.bar = bar;
    return plan;
  }
  if (const int runError = ScratchFileRefusal(); runError != 0) {
    return Stopping(StopCause::ScratchRefused, runError, verdict);
  }
  if (!ScratchNameFree(ScratchFileName)) {
    EntryPlan plan = Stopping(StopCause::NoScratchName, RunErrorDirectoryFull, verdict);
    plan.failureCause = NoFreeScratchName;
    return plan;
  }
  // A revert makes the file shorter: only a conversion can pass the limit.
  if (way == PlanWay::Upgrade &&
      !RecordsWithinPositionLimit(LogRecordNewSize, OldRecordCountOfLength(verdict.length))) {
    return Stopping(StopCause::TooLarge, RunErrorBadRecordNumber, verdict);
  }
  return Planned(EntryAction::Convert, verdict);
}

EntryPlan PlanReplacement(const DataFileVerdict& verdict, PlanLook look, PlanWay way,
                          DataFileUnderWay& file) {
  EntryPlan plan = PlanReplacementSteps(verdict, look, way, file);
  plan.replacementAsked = true;
  return plan;
}

EntryPlan PlanOpenDataFile(const DataFileVerdict& verdict, PlanLook look, DataFileUnderWay& file) {
  switch (verdict.layout) {
    case DataFileLayout::OldLayout:
      // An empty file is not converted: there is nothing in it to convert.
      if (verdict.length == 0) return Planned(EntryAction::Empty, verdict);
      return PlanReplacement(verdict, look, PlanWay::Upgrade, file);
    case DataFileLayout::NewLayout:
      // Converting it again would cut its records into pieces.
      return Planned(EntryAction::Skip, verdict);
    case DataFileLayout::NewLayoutOldAppended:
      // Its appended old records are converted, its new ones kept.
      return PlanReplacement(verdict, look, PlanWay::Upgrade, file);
    case DataFileLayout::NewLayoutTornEnd:
    case DataFileLayout::Doubtful:
      break;
  }
  return Planned(EntryAction::LeaveAlone, verdict);
}

// What a revert does with a file of this layout, before the bars to its replacement.
EntryAction RevertActionOfLayout(const DataFileVerdict& verdict) {
  switch (verdict.layout) {
    case DataFileLayout::OldLayout:
      return verdict.length == 0 ? EntryAction::Empty : EntryAction::Skip;
    case DataFileLayout::NewLayout:
    case DataFileLayout::NewLayoutOldAppended:
      // Added text in use would be lost in the old layout: left alone. Of a file with old
      // records appended, the new records are turned back and the appended ones kept.
      return RevertTurnsBack(verdict) ? EntryAction::Convert : EntryAction::LeaveAlone;
    case DataFileLayout::NewLayoutTornEnd:
    case DataFileLayout::Doubtful:
      break;
  }
  return EntryAction::LeaveAlone;
}

// The revert's plan of a file whose layout is read.
EntryPlan PlanRevertOfOpenFile(const DataFileVerdict& verdict, PlanLook look,
                               DataFileUnderWay& file) {
  const EntryAction action = RevertActionOfLayout(verdict);
  if (action == EntryAction::Convert) return PlanReplacement(verdict, look, PlanWay::Revert, file);
  return Planned(action, verdict);
}

}  // namespace

EntryPlan PlanRefusedOpening(const MatchingFile& listed, int runError, OpenRefusal why) {
  EntryPlan plan = Planned(EntryAction::LeaveAlone, DataFileVerdict{});
  plan.unopened = true;
  // Another program has it: it was asked to give it back, and the run does not wait.
  if (why == OpenRefusal::HeldElsewhere) {
    plan.leftAlone = LeftAlone::InUseByAnotherProgram;
    return plan;
  }
  // Another user's entry that its owner made unreadable, removed, renamed or replaced by a
  // link since the listing: none of it may stop the runner's run.
  if (!listed.ownedByRunner && (why == OpenRefusal::Refused || why == OpenRefusal::Gone)) {
    plan.leftAlone = LeftAlone::OwnedByAnotherUser;
    return plan;
  }
  return Stopping(StopCause::CannotOpen, runError, DataFileVerdict{});
}

EntryPlan PlanOfRevert(const DataFileRevert& revert) {
  // A stop asked for while its layout was read: it is left as it was, not begun.
  if (revert.verdict.cutShort) return Planned(EntryAction::NotBegun, DataFileVerdict{});
  EntryPlan plan = Planned(RevertActionOfLayout(revert.verdict), revert.verdict);
  // Another program had it open or opened it meanwhile, or its owner could not be kept: the bar
  // the check would have met before.
  if (plan.action == EntryAction::Convert && revert.leftAlone != LeftAlone::No) {
    plan.action = EntryAction::LeaveAlone;
    plan.leftAlone = revert.leftAlone;
    plan.bar = revert.leftAlone == LeftAlone::InUseByAnotherProgram
                   ? ReplacementBar::InUseByAnotherProgram
                   : ReplacementBar::OwnedByAnotherUser;
  }
  return plan;
}

EntryPlan PlanListedEntry(const MatchingFile& listed, PlanLook look, PlanWay way) {
  if (PassedOver(listed)) return EntryPlan{};
  // A stop asked for between two files: the next one is not begun.
  if (InterruptingSignal() != 0) return Planned(EntryAction::NotBegun, DataFileVerdict{});
  // A revert is only planned by looking: it reads and replaces through RevertDataFile.
  if (way == PlanWay::Revert) look = PlanLook::LookOnly;
  DataFileVerdict verdict;
  OpenRefusal why = OpenRefusal::None;
  const int recordLength = way == PlanWay::Upgrade ? LogRecordOldSize : LogRecordNewSize;
  DataFileUnderWay file;
  if (const int refusal = OpenDataFile(listed.name, recordLength, verdict, file, why)) {
    return PlanRefusedOpening(listed, refusal, why);
  }
  // A stop asked for while a large file was read: it is left as it was, not begun.
  if (verdict.cutShort) {
    CloseDataFileUnderWay(file);
    return Planned(EntryAction::NotBegun, DataFileVerdict{});
  }
  EntryPlan plan = way == PlanWay::Upgrade ? PlanOpenDataFile(verdict, look, file)
                                           : PlanRevertOfOpenFile(verdict, look, file);
  if (look == PlanLook::LookOnly || plan.action != EntryAction::Convert) {
    CloseDataFileUnderWay(file);
  } else {
    plan.file = file;
  }
  return plan;
}

void OpenAheadAfterALook(const std::vector<MatchingFile>& listing, std::size_t at,
                         const EntryPlan& plan, std::size_t& aheadUntil) {
  if (!plan.replacementAsked || at + 1 < aheadUntil) return;
  aheadUntil = OpenListedFilesAhead(listing, at + 1, [](const MatchingFile&) { return true; });
}
