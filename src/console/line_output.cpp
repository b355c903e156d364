#include "console/line_output.h"

#include "console/run_error.h"
#include "platform/process.h"

void WriteOutputText(const Text& bytes) {
  const FileError error = WriteStandardOutput(bytes.data(), bytes.size());
  if (error == FileError::None) return;
  // The line on standard error names what could not be written, not the data file under way.
  SetFailureSubject("standard output");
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

void WriteOutputLine(const Text& line) {
  WriteOutputText(line + "\n");
}

void WriteErrorLine(const Text& line) {
  const Text bytes = line + "\n";
  WriteStandardError(bytes.data(), bytes.size());
}
