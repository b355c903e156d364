#include "console/line_output.h"

#include "console/line_wrap.h"
#include "console/run_error.h"
#include "console/stderr_words.h"
#include "platform/process.h"

namespace {

// The columns of the line under way written by WriteOutputText, so that its end is broken to
// fit the line as a whole.
int PendingColumns = 0;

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
  const Text wrapped = WrappedLine(text, PendingColumns);
  WriteOutputBytes(wrapped);
  const std::size_t lineStart = wrapped.rfind('\n');
  PendingColumns = lineStart == Text::npos ? PendingColumns + TextColumns(wrapped)
                                           : TextColumns(wrapped.substr(lineStart + 1));
}

void WriteOutputLine(const Text& line) {
  const Text wrapped = WrappedLine(line, PendingColumns);
  PendingColumns = 0;
  WriteOutputBytes(wrapped + "\n");
}

void WriteErrorLine(const Text& line) {
  const Text bytes = WrappedLine(line) + "\n";
  WriteStandardError(bytes.data(), bytes.size());
}
