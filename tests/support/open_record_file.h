// Opens an existing data file for reading the way a run opens one, for the tests that read a
// file through the record files: a refusal (53 when it is missing, 75 when the name is not an
// ordinary file, ...) ends the run with its RunError, naming the test's line.
#pragma once

#include "console/call_site.h"
#include "console/record_files.h"
#include "console/run_error.h"
#include "console/texts.h"

inline void OpenExistingRecordFile(int fileNumber, const Text& name, int recordLength,
                                   CallSite where = CallSite::Current()) {
  if (int refusal = TryOpenExistingRecordFile(fileNumber, name, recordLength, where)) {
    FatalErrorReport(refusal, where);
  }
}
