#include "console/run_error.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/record_files.h"
#include "console/report_output.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr char LineEnd[] = "\r\n";
constexpr char ModuleName[] = "ZNUPDAT ";

// The RunErrors that have a message; the others are "Unprintable error".
bool IsPrintableRunError(int n) {
  return (n >= 2 && n <= 7) || (n >= 9 && n <= 11) || n == 13 || n == 14 || n == 16 || n == 19 ||
         n == 20 || n == 24 || n == 25 || n == 27 || n == 39 || n == 40 || (n >= 50 && n <= 59) ||
         (n >= 61 && n <= 64) || (n >= 67 && n <= 76);
}

std::string RunErrorMessage(int runError) {
  if (!IsPrintableRunError(runError)) return "Unprintable error";
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", runError);
  return std::string("Error ") + digits + " occurred";
}

// A segment:offset pair that names the call site: the segment from a hash of the source
// file's name, the offset its line number.
std::string CallSiteAddress(const CallSite& where) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = where.file_name(); *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  unsigned offset = where.line() & 0xFFFFu;
  char address[10];
  std::snprintf(address, sizeof address, "%04X:%04X", segment, offset);
  return address;
}

}  // namespace

void FatalErrorReport(int runError, CallSite where) {
  WriteReportText(LineEnd);
  WriteReportText(RunErrorMessage(runError) + " in " + "module " + ModuleName + " at address " +
                  CallSiteAddress(where));
  WriteReportText(LineEnd);
  CloseAllFiles();
  if (ReportWaitsForKey()) {
    WriteReportText(LineEnd);
    WriteReportText("Hit any key to return to system");
    WaitForReportKey();
    WriteReportText(LineEnd);
  }
  StopTerminal();
  ExitProcess(runError);
}

void EndProgram() {
  CloseAllFiles();
  StopTerminal();
  ExitProcess(0);
}
