// Rewrites one data file in place from the old record layout to the new one.
#pragma once

#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/log_records.h"

// The scratch file the new records are written to before it takes the data file's place.
inline const Text ScratchFileName = "VUZ.TMP";

// Builds the new record from the old one: the same 117 bytes, the day number of its date text,
// then blanks.
void ConvertRecord(const LogRecordOld& old, LogRecordNew& converted);

// Converts the data file `name` (in the current directory) in place. Whatever happens, the data
// file holds either its complete old or its complete new content; a failure ends the run.
void ConvertFile(const Text& name);

// Converts the data file `name` when it is in the old layout and leaves it as it is otherwise;
// gives the layout found. The layout is read on the very file that is then converted.
DataFileLayout UpdateDataFile(const Text& name);
