// Every text the program writes, with the longest names and the largest counts it can meet,
// fits its place: a line of the check or the revert, once written through the line output's
// wrapper, in 80 columns and joined back to what it was, and so a line on standard error; a text
// of the run's screens on its row of 80 (the confirmation window's inside the window), beside
// the longest DOS name.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "console/line_wrap.h"
#include "console/printable_text.h"
#include "console/stderr_words.h"
#include "converter/report_lines.h"
#include "converter/report_words.h"
#include "converter/screen_words.h"
#include "gtest/gtest.h"
#include "platform/terminal.h"
#include "support/wrapped_lines.h"

namespace {

constexpr std::int64_t MostRecords = INT64_MAX;
constexpr int MostFiles = INT_MAX;

// The longest names: a DOS name of 8 + 3 letters, and the longest a directory can hold (255
// bytes), each of its bytes one that is shown escaped (four columns).
const std::string DosName = "LOGBOOK8.LGD";
const std::string LongestName = std::string(251, '\x01') + ".LGD";

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {DosName, LongestName};
  return names;
}

const std::vector<int>& RunErrors() {
  static const std::vector<int> errors = [] {
    std::vector<int> all;
    for (int error = 1; error <= 255; ++error) all.push_back(error);
    return all;
  }();
  return errors;
}

// What an entry can be, in every form the words take.
std::vector<Text> States() {
  std::vector<Text> states = {OldFormatWords, NewFormatWords, TooLargeState, EmptyState,
                              InterruptedState};
  for (int error : RunErrors()) {
    states.push_back(RunErrorWords(error));
    states.push_back(CannotBeReadState(error));
    for (const Text& format : {OldFormatWords, NewFormatWords})
      states.push_back(ScratchRefusedState(format, error));
  }
  for (const Text& format : {OldFormatWords, NewFormatWords}) {
    states.push_back(NoScratchNameState(format));
    states.push_back(AddedTextInUseState(format));
    for (ReplacementBar bar :
         {ReplacementBar::None, ReplacementBar::InUseByAnotherProgram, ReplacementBar::FixedInPlace,
          ReplacementBar::ReadOnly, ReplacementBar::OwnedByAnotherUser})
      states.push_back(BarredState(bar, format));
  }
  for (const std::string& name : Names())
    for (bool shortName : {false, true})
      for (bool regular : {false, true}) {
        const MatchingFile listed{name, shortName, regular, true};
        states.push_back(PassedOverState(listed));
        states.push_back(PassedOverOldFormatState(listed));
      }
  for (LeftAlone why : {LeftAlone::InUseByAnotherProgram, LeftAlone::OwnedByAnotherUser})
    states.push_back(UnopenedState(why));
  for (LeftoverFate fate :
       {LeftoverFate::Removed, LeftoverFate::HoldsData, LeftoverFate::NotARunsLeftover,
        LeftoverFate::HasAnotherName, LeftoverFate::AnotherUsers})
    states.push_back(LeftoverState(fate));
  for (std::int64_t wrong : {std::int64_t{0}, std::int64_t{1}, MostRecords})
    states.push_back(NewFormatState(MostRecords, wrong));
  for (Doubt doubt : {Doubt::SomeRecordsLookNew, Doubt::TooShortToTell, Doubt::BothLayoutsFit,
                      Doubt::AppendedNotClear, Doubt::DatedAsNewRecords}) {
    DataFileVerdict file;
    file.layout = DataFileLayout::Doubtful;
    file.doubt = doubt;
    file.length = MostRecords;
    file.wholeRecords = file.recordsChecked = file.matchingRecords = MostRecords;
    file.newPartRecords = file.appendedBytes = MostRecords;
    states.push_back(DoubtfulState(file));
  }
  for (std::int64_t records : {std::int64_t{1}, MostRecords}) {
    DataFileVerdict file;
    file.layout = DataFileLayout::NewLayoutTornEnd;
    file.wholeRecords = records;
    states.push_back(TornEndState(file));
    file.layout = DataFileLayout::NewLayoutOldAppended;
    file.newPartRecords = records;
    file.appendedBytes = records == 1 ? 117 : MostRecords / 117 * 117;
    states.push_back(AppendedState(file));
  }
  for (std::int64_t piece : {std::int64_t{0}, std::int64_t{40}, std::int64_t{116}})
    for (bool kept : {false, true})
      states.push_back(OldFormatRunWords(MostRecords, piece, kept).state);
  return states;
}

// What is done with an entry, in every form.
std::vector<Text> Actions() {
  std::vector<Text> actions = {RunConvertsAppended, NothingToUpdate,    LeftAsItIs,
                               NothingToRevert,     LeftInTheNewFormat, LeftAsItWas};
  for (ReportWork work : {ReportWork::Run, ReportWork::Revert}) {
    actions.push_back(SkipsIt(work));
    actions.push_back(LeavesItAlone(work));
    for (int error : RunErrors()) actions.push_back(StopsHere(work, error));
    for (const std::string& name : Names()) actions.push_back(NotReached(work, EscapedName(name)));
    for (bool removed : {false, true}) actions.push_back(LeftoverAction(work, removed));
  }
  for (bool done : {false, true}) {
    actions.push_back(TurnsItBack(done));
    actions.push_back(RevertSkips(done));
    for (bool removed : {false, true}) actions.push_back(RevertLeftoverAction(done, removed));
  }
  for (std::int64_t piece : {std::int64_t{0}, std::int64_t{40}, std::int64_t{116}})
    for (bool kept : {false, true})
      actions.push_back(OldFormatRunWords(MostRecords, piece, kept).action);
  return actions;
}

// The summaries, with every count at its largest and the stop at the longest name.
std::vector<Text> Summaries() {
  std::vector<Text> summaries;
  for (ReportWork work : {ReportWork::Run, ReportWork::Revert})
    for (int error : RunErrors()) {
      summaries.push_back(AnotherRunSummary(work, error));
      summaries.push_back(NoLockNameSummary(work, error));
    }
  for (const std::string& name : Names())
    for (int error : {RunErrorAccessDenied, RunErrorBadRecordNumber, 255}) {
      const SummaryCounts shared{MostFiles, MostFiles,         MostFiles, MostFiles,
                                 true,      EscapedName(name), error};
      CheckCounts check{shared, MostFiles, MostFiles};
      summaries.push_back(CheckSummary(check) + HiddenOpenersNoteWords);
      RevertCounts revert{shared, MostFiles, MostFiles, MostFiles};
      for (bool done : {false, true}) {
        summaries.push_back(RevertSummaryWords(revert, done) + "." + HiddenOpenersNoteWords);
        summaries.push_back(RevertSummaryWords(revert, done) +
                            InterruptedSummaryEnd(EscapedName(name), LeftInTheNewFormat));
        summaries.push_back(RevertSummaryWords(revert, done) +
                            InterruptedSummaryEnd(Text(), LeftAsItWas));
      }
    }
  return summaries;
}

void ExpectWrittenWithin80Columns(const Text& line) {
  const Text written = WrappedLine(line);
  ExpectLinesFit80Columns(written);
  EXPECT_EQ(JoinedLines(written + "\n"), line + "\n") << written;
}

TEST(TextsWidth, EveryLineOfTheCheckAndTheRevertFits80ColumnsOnceWritten) {
  const std::vector<Text> states = States();
  const std::vector<Text> actions = Actions();
  auto longest = [](const std::vector<Text>& texts) {
    Text found;
    for (const Text& text : texts)
      if (TextColumns(text) > TextColumns(found)) found = text;
    return found;
  };
  // Each state with the longest action, each action after the longest state.
  const Text longestState = longest(states);
  const Text longestAction = longest(actions);
  for (const std::string& name : Names()) {
    SCOPED_TRACE(EscapedName(name));
    for (const Text& state : states) {
      ExpectWrittenWithin80Columns(ShownName(name) + "  " + state + ": " + longestAction);
      if (HasFailure()) return;  // one line tells what is wrong
    }
    for (const Text& action : actions) {
      ExpectWrittenWithin80Columns(ShownName(name) + "  " + longestState + ": " + action);
      if (HasFailure()) return;
    }
  }
  for (const Text& summary : Summaries()) {
    ExpectWrittenWithin80Columns(summary);
    if (HasFailure()) return;
  }
}

// The lines on standard error, written through the same wrapper: a failure's line for every
// number and every cause, naming the longest name, and the other lines with the largest counts
// and the longest names and values.
TEST(TextsWidth, EveryLineOnStandardErrorFits80ColumnsOnceWritten) {
  auto formatted = [](const char* format, auto... values) {
    char line[4096];
    std::snprintf(line, sizeof line, format, values...);
    return Text(line);
  };
  std::vector<const char*> causes = {
      DirectoryNotReadable,     AnotherRunWorksHere,     NoFreeLockName,
      NoFreeScratchName,        OwnerOrAccessChanged,    ReadOnlyFailureCause,
      FixedInPlaceFailureCause, ChangedDuringConversion, MadeReadOnlyDuringConversion};
  for (int error : RunErrors()) causes.push_back(FailureCauseWords(error));
  std::vector<Text> lines;
  for (const std::string& name : Names()) {
    const Text shown = PrintableText(name);
    for (const char* cause : causes) {
      lines.push_back(formatted(FailureLineWithSubject, shown.c_str(), cause, 255));
      lines.push_back(formatted(FailureLineWithSubject, StandardOutputSubject, cause, 255));
      lines.push_back(formatted(FailureLineWithoutSubject, cause, 255));
      const Text kept = formatted(KeptAsFormat, cause, "VUZ99999.TMP");
      lines.push_back(formatted(FailureLineWithSubject, shown.c_str(), kept.c_str(), 255));
    }
    for (bool begun : {false, true}) lines.push_back(RunInterruptedLine(MostRecords, shown, begun));
    lines.push_back(RevertInterruptedLine(MostFiles, shown, LeftInTheNewFormat));
    lines.push_back(RevertInterruptedLine(MostFiles, shown, LeftAsItWas));
    for (TerminalStart start : {TerminalStart::NoTerminal, TerminalStart::NoType,
                                TerminalStart::UnknownType, TerminalStart::CannotDraw})
      lines.push_back(UnusableTerminalLine(start, shown));
    lines.push_back(ExtraOperandLine(shown));
  }
  lines.push_back(RunInterruptedLine(MostRecords, "", false));
  lines.push_back(RevertInterruptedLine(MostFiles, "", LeftAsItWas));
  lines.push_back(LeftAloneLine(MostRecords));
  lines.push_back(UsageLine);
  lines.push_back(InputEndedBeforeConfirmationLine);
  lines.push_back(NothingChangedLine);
  for (Text line : lines) {
    while (!line.empty() && line.back() == '\n') line.pop_back();  // written with its line feed
    ExpectWrittenWithin80Columns(line);
    if (HasFailure()) return;
  }
}

// A text of the run's screens is printed as it stands (the screen breaks nothing at words):
// each must fit its row, beside the longest DOS name where it ends a progress line.
TEST(TextsWidth, EveryTextOfTheScreensFitsItsRow) {
  constexpr int Columns = 80;
  // The window's lines are printed from its column 16, inside its frame at column 69.
  constexpr int WindowRoom = 68 - 16 + 1;
  EXPECT_LE(TextColumns(ConfirmationLine), WindowRoom) << ConfirmationLine;
  EXPECT_LE(TextColumns(ConfirmationPromptLine), WindowRoom) << ConfirmationPromptLine;
  std::vector<Text> rows = {NoFilesNoticeLines[0], NoFilesNoticeLines[1], NoFilesNoticeLines[2],
                            ThanksLine, PressAnyKeyLine};
  for (std::int64_t updated : {std::int64_t{0}, std::int64_t{1}, MostRecords})
    for (std::int64_t leftAlone : {std::int64_t{0}, std::int64_t{1}, MostRecords})
      rows.push_back(ClosingText(updated, leftAlone));
  std::vector<Text> endings = {InterruptedText, NotBegunText, EmptyText};
  for (DataFileLayout layout :
       {DataFileLayout::OldLayout, DataFileLayout::NewLayout, DataFileLayout::NewLayoutTornEnd,
        DataFileLayout::Doubtful, DataFileLayout::NewLayoutOldAppended})
    endings.push_back(ListingOutcomeText(layout));
  for (LeftAlone why : {LeftAlone::InUseByAnotherProgram, LeftAlone::OwnedByAnotherUser})
    endings.push_back(LeftAloneText(why));
  for (bool shortName : {false, true})
    for (bool regular : {false, true})
      endings.push_back(PassedOverText(MatchingFile{DosName, shortName, regular, true}));
  for (LeftoverFate fate :
       {LeftoverFate::Removed, LeftoverFate::HoldsData, LeftoverFate::NotARunsLeftover,
        LeftoverFate::HasAnotherName, LeftoverFate::AnotherUsers})
    endings.push_back(LeftoverScreenText(fate));
  for (const Text& ending : endings) rows.push_back(DosName + ending);
  for (const Text& row : rows) {
    std::size_t start = 0;
    while (true) {  // a text of several rows, row by row
      const std::size_t end = row.find('\n', start);
      const Text one = row.substr(start, end - start);
      EXPECT_LE(TextColumns(one), Columns) << one;
      if (end == Text::npos) break;
      start = end + 1;
    }
  }
}

}  // namespace
