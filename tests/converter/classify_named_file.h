// A data file classified by its name: opened as file number 1 (which must be free), classified
// from its start as a run classifies it, and closed again. A file that cannot be opened ends the
// run with the refusal's RunError (53 for a missing one).
#pragma once

#include "console/record_files.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/log_records.h"
#include "support/open_record_file.h"

inline DataFileVerdict ClassifyDataFile(const Text& name) {
  OpenExistingRecordFile(1, name, LogRecordNewSize);
  DataFileVerdict verdict = ClassifyOpenDataFile(1);
  CloseFile(1);
  return verdict;
}
