#include "console/run_error.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string_view>

#include "console/exit_words.h"
#include "console/line_wrap.h"
#include "console/printable_text.h"
#include "console/report_output.h"
#include "console/stderr_words.h"
#include "platform/process.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

// The registered end steps: plain data, ready before any constructor runs, so a room may
// register from its own static initialisation.
constexpr int EndStageCount = 2;
constexpr int LargestStepsPerStage = 4;
struct EndSteps {
  void (*steps[LargestStepsPerStage])();
  int count;
};
EndSteps Registered[EndStageCount];

void RunEndStage(EndStage stage) {
  EndSteps& stageSteps = Registered[static_cast<int>(stage)];
  // Taken out before running, so a step that fails and ends the program again does not run
  // a second time.
  int count = stageSteps.count;
  stageSteps.count = 0;
  for (int i = 0; i < count; ++i) stageSteps.steps[i]();
}

// The RunErrors that have a message; the others are "Unprintable error".
bool IsPrintableRunError(int n) {
  return (n >= 2 && n <= 7) || (n >= 9 && n <= 11) || n == 13 || n == 14 || n == 16 || n == 19 ||
         n == 20 || n == 24 || n == 25 || n == 27 || n == 39 || n == 40 || (n >= 50 && n <= 59) ||
         (n >= 61 && n <= 64) || (n >= 67 && n <= 76);
}

// A segment:offset pair that names the call site: the segment from a hash of the source
// file's name, the offset its line number.
void FormatCallSiteAddress(const CallSite& where, char (&address)[10]) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = where.file_name(); *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  unsigned offset = where.line() & 0xFFFFu;
  std::snprintf(address, sizeof address, "%04X:%04X", segment, offset);
}

// Called by operator new when memory has run out. The report and giving the terminal back
// allocate nothing.
void ReportNoMemory() {
  FatalErrorReport(RunErrorNoMemory);
}

// The number of the report under way; 0 while there is none.
int ReportedRunError = 0;

int PlannedStatus = ExitStatusNormal;
const char* PlannedLine = nullptr;
// The file's name as a terminal can show it (printable_text.h): up to 255 bytes, 4 each.
char FailureSubject[1024] = "";
const char* FailureCause = nullptr;

// Writes the line on standard error broken at words to fit 80 columns, with its line feed.
// Composed in place: no memory to spare.
void WriteLastLine(std::string_view line) {
  static char wrapped[2048];
  std::size_t length = WrapLine(line, wrapped, sizeof wrapped - 1);
  wrapped[length++] = '\n';
  WriteStandardError(wrapped, length);
}

// The last line after a failure, composed in place (no memory to spare) and written on
// standard error.
void WriteFailureLine(int runError) {
  static char line[1536];
  const char* cause = FailureCause != nullptr ? FailureCause : FailureCauseWords(runError);
  int length = FailureSubject[0] != '\0'
                   ? std::snprintf(line, sizeof line, FailureLineWithSubject, FailureSubject, cause,
                                   runError)
                   : std::snprintf(line, sizeof line, FailureLineWithoutSubject, cause, runError);
  if (length > 0) {
    WriteLastLine(
        std::string_view(line, std::min(static_cast<std::size_t>(length), sizeof line - 1)));
  }
}

}  // namespace

bool RegisterEndStep(EndStage stage, void (*step)()) {
  EndSteps& stageSteps = Registered[static_cast<int>(stage)];
  if (stageSteps.count < LargestStepsPerStage) stageSteps.steps[stageSteps.count++] = step;
  return true;
}

void PrepareFatalErrorReport() {
  PrepareStandardStreams();
  std::set_new_handler(ReportNoMemory);
}

void FatalErrorReport(int runError, CallSite where) {
  // A failure while the report is under way (memory running out during its key wait, say)
  // ends with the first report's number, the terminal given back.
  if (ReportedRunError != 0) {
    RunEndStage(EndStage::CloseFiles);
    RunEndStage(EndStage::GiveBackTerminal);
    WriteFailureLine(ReportedRunError);
    ExitProcess(ReportedRunError);
  }
  ReportedRunError = runError;
  // Composed in place: the report must not need memory, since running out of it is reported
  // here too.
  char message[24];
  if (IsPrintableRunError(runError)) {
    std::snprintf(message, sizeof message, NumberedErrorFormat, runError);
  } else {
    std::snprintf(message, sizeof message, "%s", UnprintableError);
  }
  char address[10];
  FormatCallSiteAddress(where, address);
  char line[96];
  int length = std::snprintf(line, sizeof line, ReportLineFormat, message, ModuleName, address);
  WriteReportText(LineEnd);
  WriteReportText(std::string_view(line, static_cast<std::size_t>(length)));
  WriteReportText(LineEnd);
  RunEndStage(EndStage::CloseFiles);
  if (ReportWaitsForKey()) {
    WriteReportText(LineEnd);
    WriteReportText(ReportKeyPrompt);
    WaitForReportKey();
    WriteReportText(LineEnd);
  }
  RunEndStage(EndStage::GiveBackTerminal);
  WriteFailureLine(runError);
  ExitProcess(runError);
}

void SetPlannedEndStatus(int status) {
  PlannedStatus = status;
}

int PlannedEndStatus() {
  return PlannedStatus;
}

void SetPlannedEndLine(const char* line) {
  PlannedLine = line;
}

const char* PlannedEndLine() {
  return PlannedLine;
}

void SetFailureSubject(std::string_view fileName) {
  const std::size_t length = PrintableInto(fileName, FailureSubject, sizeof FailureSubject - 1);
  FailureSubject[length] = '\0';
}

void SetFailureCause(const char* words) {
  FailureCause = words;
}

void EndProgram(int status, std::string_view lastLine) {
  RunEndStage(EndStage::CloseFiles);
  RunEndStage(EndStage::GiveBackTerminal);
  if (!lastLine.empty()) WriteLastLine(lastLine);
  ExitProcess(status);
}
