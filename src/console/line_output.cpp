#include "console/line_output.h"

#include "console/line_wrap.h"
#include "console/run_error.h"
#include "console/stderr_words.h"
#include "platform/process.h"

namespace {

// The columns of the line under way written by WriteOutputText, so that its end is broken to
// fit the line as a whole.
int PendingColumns = 0;

// The blanks that end the text written so far of the line under way where they would fill the
// line: held back until the rest of the line comes, so that the line may be broken there.
Text HeldBlanks;

void WriteOutputBytes(const Text& bytes) {
  const FileError error = WriteStandardOutput(bytes.data(), bytes.size());
  if (error == FileError::None) return;
  // The line on standard error names what could not be written, not the data file under way.
  SetFailureSubject(StandardOutputSubject);
  SetFailureCause(nullptr);
  switch (error) {
    case FileError::NoSpace:
      FatalErrorReport(RunErrorDiskFull);
    case FileError::DeviceFault:
      FatalErrorReport(RunErrorDeviceFault);
    default:
      FatalErrorReport(RunErrorWriteFault);
  }
}

}  // namespace

void WriteOutputText(const Text& text) {
  Text whole = HeldBlanks + text;
  const std::size_t end = whole.find_last_not_of(' ');
  const std::size_t kept = end == Text::npos ? 0 : end + 1;
  Text blanks = whole.substr(kept);
  whole.resize(kept);
  Text wrapped = WrappedLine(whole, PendingColumns);
  const std::size_t lineStart = wrapped.rfind('\n');
  PendingColumns = lineStart == Text::npos ? PendingColumns + TextColumns(wrapped)
                                           : TextColumns(wrapped.substr(lineStart + 1));
  // Blanks that leave a column free are written now; those that would fill the line wait.
  HeldBlanks.clear();
  if (PendingColumns + static_cast<int>(blanks.size()) < LineColumns) {
    wrapped += blanks;
    PendingColumns += static_cast<int>(blanks.size());
  } else {
    HeldBlanks = blanks;
  }
  WriteOutputBytes(wrapped);
}

void WriteOutputLine(const Text& line) {
  const Text wrapped = WrappedLine(HeldBlanks + line, PendingColumns);
  HeldBlanks.clear();
  PendingColumns = 0;
  WriteOutputBytes(wrapped + "\n");
}

void WriteErrorLine(const Text& line) {
  const Text bytes = WrappedLine(line) + "\n";
  WriteStandardError(bytes.data(), bytes.size());
}
