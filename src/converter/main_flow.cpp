#include "converter/main_flow.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/console_screen.h"
#include "console/line_output.h"
#include "console/poll_key.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "console/start_console.h"
#include "console/stderr_words.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/convert_file.h"
#include "converter/entry_plan.h"
#include "converter/leftover_content.h"
#include "converter/listed_files.h"
#include "converter/screen_words.h"
#include "converter/startup_dialogue.h"
#include "dirlist/matching_files.h"
#include "replacement/left_alone.h"
#include "replacement/run_lock.h"
#include "replacement/watch.h"

namespace {

void ShowNoFilesNotice() {
  SetColours(15, 0);
  ClearScreen();
  MoveCursor(12, 10);
  PrintText(NoFilesNoticeLines[0], true);
  MoveCursor(14, 10);
  PrintText(NoFilesNoticeLines[1], true);
  MoveCursor(16, 10);
  PrintText(NoFilesNoticeLines[2], true);
  EndProgram(ExitStatusNormal);
}

// What became of one listed entry, for the closing text and the exit status.
enum class ListedResult {
  Updated,      // converted now
  NothingToDo,  // already in the new layout, or empty
  LeftAlone,    // still not in the new layout: passed over or left as it was
  Interrupted,  // a stop (Ctrl+C, a signal) during its conversion left it in the old layout
  NotBegun,     // a stop came before its conversion began: left as it was, whatever it holds
};

struct ListedOutcome {
  Text lineEnd;  // the end of its progress line
  ListedResult result;
};

// Converts the listed entry the plan says a run converts.
ListedOutcome ConvertPlannedFile(const DataFileUnderWay& file, const DataFileVerdict& verdict) {
  const ConversionEnd end = ConvertWatchedDataFile(file, verdict);
  if (end.interrupted) {
    // A file with old records appended is new records before the stop and after it: its layout
    // is the one it had, not the old one.
    if (verdict.layout == DataFileLayout::NewLayoutOldAppended) {
      return {NotBegunText, ListedResult::NotBegun};
    }
    return {InterruptedText, ListedResult::Interrupted};
  }
  // Another program opened it meanwhile, or it changed owner: left alone, the run goes on.
  if (end.leftAlone != LeftAlone::No) {
    return {LeftAloneText(end.leftAlone), ListedResult::LeftAlone};
  }
  return {ListingOutcomeText(verdict.layout), ListedResult::Updated};
}

// What a run does with an entry its plan lets it go on after. Entries that only look like data
// files are passed over, but never without a word.
ListedOutcome ActOnPlan(const MatchingFile& file, const EntryPlan& plan) {
  switch (plan.action) {
    case EntryAction::PassOver:
      // Left alone only when it holds (or leads to) data in the old layout: a directory or a
      // FIFO named like a data file needs no update.
      return {PassedOverText(file), PassedOverLeavesOldLayout(file) ? ListedResult::LeftAlone
                                                                    : ListedResult::NothingToDo};
    case EntryAction::NotBegun:
      return {NotBegunText, ListedResult::NotBegun};
    case EntryAction::Convert:
      return ConvertPlannedFile(plan.file, plan.verdict);
    case EntryAction::Skip:
      return {ListingOutcomeText(DataFileLayout::NewLayout), ListedResult::NothingToDo};
    case EntryAction::Empty:
      return {EmptyText, ListedResult::NothingToDo};
    case EntryAction::LeaveAlone:
    case EntryAction::Stop:
      break;
  }
  // Another program has it open, or another user owns it, or its layout is not clear.
  if (plan.leftAlone != LeftAlone::No) {
    return {LeftAloneText(plan.leftAlone), ListedResult::LeftAlone};
  }
  return {ListingOutcomeText(plan.verdict.layout), ListedResult::LeftAlone};
}

// Plans one listed entry and does what the plan says, or ends the run with its error.
ListedOutcome UpdateListedFile(const MatchingFile& file) {
  // A failure from here on names this file on standard error.
  SetFailureSubject(file.name);
  const EntryPlan plan = PlanListedEntry(file, PlanLook::BeginWatch);
  if (plan.action == EntryAction::Stop) {
    SetFailureCause(plan.failureCause);
    FatalErrorReport(plan.runError);
  }
  const ListedOutcome outcome = ActOnPlan(file, plan);
  SetFailureSubject("");
  return outcome;
}

// Ends a run that a stop interrupted, with the screen as it stands (the stopped file's line
// last) and a line on standard error saying what was done. begun: the stop came during the
// stopped file's conversion, which left it in the old layout; else before it began.
[[noreturn]] void EndInterrupted(std::int64_t updated, const Text& stoppedAt, bool begun) {
  EndProgram(InterruptedExitStatus(), RunInterruptedLine(updated, stoppedAt, begun));
}

void ShowClosingBlock(const Text& closingText) {
  SetColours(15, 1);
  PrintText("", true);
  PrintText(closingText, true);
  PrintText("", true);
  PrintText(ThanksLine, true);
  PrintText("", true);
  PrintText(PressAnyKeyLine, true);
}
}  // namespace

void RunConverter() {
  SetColours(15, 0);
  ClearScreen();
  StartupDialogue();
  // From the confirmation on, this run is the only one in the directory. The directory is
  // listed once, with the lock held: the data files, and from the same listing the lock files
  // of any other run and what runs cut short left under the scratch file's names.
  TakeDataDirectoryLock();
  const std::vector<MatchingFile> files = ListDataFilesOnce();
  EndIfAnotherRunHere();
  const std::vector<Leftover> leftovers = RemoveLeftoverScratchFiles();

  if (files.empty()) ShowNoFilesNotice();

  MoveCursor(4, 1);
  SetColours(15, 4);
  // What stays under the scratch file's names is said first, with the reason.
  for (const Leftover& leftover : leftovers) {
    if (leftover.fate == LeftoverFate::Removed) continue;
    PrintText(leftover.name, false);
    PrintText(LeftoverScreenText(leftover.fate), true);
  }
  // Ctrl+C or an ending signal stops the conversion at a safe point: the file under way stays
  // as it was and the files before it stay converted.
  BeginInterruptibleWork();
  SayNothingChangedOnSignal(false);
  std::int64_t updated = 0;
  std::int64_t leftAlone = 0;
  std::size_t aheadUntil = 0;  // the files before it are open ahead of their turn, or not to be
  for (std::size_t i = 0; i < files.size(); ++i) {
    const MatchingFile& file = files[i];
    if (i >= aheadUntil && !PassedOver(file) && NoLeaseLikely(file.ownedByRunner)) {
      // The files after it likely to have no lease either, so that one look at the other
      // processes serves them all.
      aheadUntil = OpenListedFilesAhead(
          files, i, [](const MatchingFile& next) { return NoLeaseLikely(next.ownedByRunner); });
    }
    const ListedOutcome outcome = UpdateListedFile(file);
    PrintText(file.name, false);
    PrintText(outcome.lineEnd, true);
    if (outcome.result == ListedResult::Interrupted) EndInterrupted(updated, file.name, true);
    if (outcome.result == ListedResult::NotBegun) EndInterrupted(updated, file.name, false);
    if (outcome.result == ListedResult::Updated) ++updated;
    if (outcome.result == ListedResult::LeftAlone) ++leftAlone;
  }
  EndInterruptibleWork();
  CloseRecordFilesAhead();
  if (InterruptingSignal() != 0) EndInterrupted(updated, Text(), false);
  // The work in the directory is done: its lock file goes before the closing screen waits.
  UnlockDataDirectory();

  // The status is what the check would answer now; an end at the closing screen, by a key or
  // by the end of the input, ends with it.
  const int status = leftAlone > 0 ? ExitStatusSomethingToUpdate : ExitStatusNormal;
  // Without a terminal nobody reads the screen: standard error says what the status means.
  if (leftAlone > 0 && !ScreenOnTerminal()) {
    WriteErrorLine(LeftAloneLine(leftAlone));
  }
  SetPlannedEndStatus(status);
  ShowClosingBlock(ClosingText(updated, leftAlone));
  // The closing block is the run's only report on the screen: a key typed while the files
  // were converting (an impatient Enter) must not take it away before it is seen.
  DiscardTypedAheadKeys();
  while (PollKey().empty()) {
  }
  SetColours(15, 0);
  ClearScreen();
  EndProgram(status);
}
