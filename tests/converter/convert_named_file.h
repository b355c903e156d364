// A data file converted by its name, the way a run converts a file it plans to convert but
// without a listing or a plan: for the tests of the conversion itself. A file that cannot be
// opened ends the run with the refusal's RunError; one another program has open, or whose owner
// its conversion could not keep, is left as it is, the reason coming back.
#pragma once

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/texts.h"
#include "converter/convert_file.h"
#include "converter/data_file_replacement.h"
#include "converter/log_records.h"

inline LeftAlone ConvertFile(const Text& name) {
  DataFileUnderWay file;
  OpenRefusal why = OpenRefusal::None;
  if (int refusal = OpenDataFileUnderWay(name, LogRecordOldSize, file, why)) {
    FatalErrorReport(refusal);
  }
  return ConvertWatchedDataFile(file, DataFileVerdict{}).leftAlone;  // as an old file
}
