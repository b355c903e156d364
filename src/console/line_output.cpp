#include "console/line_output.h"

#include "console/run_error.h"
#include "platform/process.h"

void WriteOutputText(const Text& bytes) {
  switch (WriteStandardOutput(bytes.data(), bytes.size())) {
    case FileError::None:
      return;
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
