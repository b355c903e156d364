// Rewrites one data file in place from the old record layout to the new one (the way back is
// revert_file.h).
#pragma once

#include <cstdint>

#include "console/record_files.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/data_file_replacement.h"
#include "converter/log_records.h"
#include "replacement/watch.h"

// The conversion's record function (a RecordFunction of replacement/record_transform.h): builds
// `count` consecutive new records from old ones, each the same 117 bytes and the day number of
// its date text. The added text is not written: the new records start as NewRecordStart.
void ConvertRecords(const char* old, char* converted, std::int32_t count);

// A new record before its conversion: zero bytes, then the blank added text.
extern const Text NewRecordStart;

// Opens the data file `name` (in the current directory) as `file` with recordLength and reads
// its layout into verdict, the reading cut short by a stop asked for meanwhile
// (verdict.cutShort). Returns 0 with the file open, or the RunError the opening refused it with
// (as TryOpenExistingRecordFile, why saying what it met), nothing open then.
int OpenDataFile(const Text& name, int recordLength, DataFileVerdict& verdict,
                 DataFileUnderWay& file, OpenRefusal& why);

// Converts the data file open with the old record length, watched, as PlanListedEntry gives a
// file it plans to convert (a file whose watch has not begun is watched first). Whatever
// happens, it holds either its complete old or its complete new content: its conversion takes
// its place, or it is left as it is, for the reason given (another program has it open or opens
// it meanwhile, its owner could not be kept) or because a stop was asked for. A failure ends
// the run. Either way it is closed and no scratch file is left. Of a converted file with old
// records appended (as verdict, its layout, says), only those are converted.
ConversionEnd ConvertWatchedDataFile(const DataFileUnderWay& file, const DataFileVerdict& verdict);
