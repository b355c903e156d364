#include "converter/entry_plan.h"

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "converter/convert_file.h"
#include "converter/data_file_replacement.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "replacement/reservation.h"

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
ReplacementBar FirstBar(PlanLook look) {
  return look == PlanLook::LookOnly ? BarToReplacement(DataFileNumber) : WatchForReplacement();
}

// An old-layout file with content: what the replacement refuses or leaves alone before it
// creates anything, in the order it asks.
EntryPlan PlanConversion(const DataFileVerdict& verdict, PlanLook look) {
  const ReplacementBar bar = FirstBar(look);
  if (bar != ReplacementBar::None) {
    EntryPlan plan;
    if (const int runError = BarRunError(bar); runError != 0) {
      plan = Stopping(StopCause::Barred, runError, verdict);
      plan.failureCause = ReadOnlyFailureCause;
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
  if (!RecordsWithinPositionLimit(LogRecordNewSize, OldRecordCountOfLength(verdict.length))) {
    return Stopping(StopCause::TooLarge, RunErrorBadRecordNumber, verdict);
  }
  return Planned(EntryAction::Convert, verdict);
}

EntryPlan PlanOpenDataFile(const DataFileVerdict& verdict, PlanLook look) {
  switch (verdict.layout) {
    case DataFileLayout::OldLayout:
      // An empty file is not converted: there is nothing in it to convert.
      if (verdict.length == 0) return Planned(EntryAction::Empty, verdict);
      return PlanConversion(verdict, look);
    case DataFileLayout::NewLayout:
      // Converting it again would cut its records into pieces.
      return Planned(EntryAction::Skip, verdict);
    case DataFileLayout::NewLayoutTornEnd:
    case DataFileLayout::Doubtful:
      break;
  }
  return Planned(EntryAction::LeaveAlone, verdict);
}

}  // namespace

EntryPlan PlanListedEntry(const MatchingFile& listed, PlanLook look) {
  if (!PassedOverText(listed).empty()) return EntryPlan{};
  // A stop asked for between two files: the next one is not begun.
  if (InterruptingSignal() != 0) return Planned(EntryAction::NotBegun, DataFileVerdict{});
  DataFileVerdict verdict;
  if (const int refusal = OpenDataFile(listed.name, LogRecordOldSize, verdict)) {
    return Stopping(StopCause::CannotOpen, refusal, verdict);
  }
  // A stop asked for while a large file was read: it is left as it was, not begun.
  if (verdict.cutShort) {
    CloseFile(DataFileNumber);
    return Planned(EntryAction::NotBegun, DataFileVerdict{});
  }
  const EntryPlan plan = PlanOpenDataFile(verdict, look);
  if (look == PlanLook::LookOnly || plan.action != EntryAction::Convert) CloseFile(DataFileNumber);
  return plan;
}
