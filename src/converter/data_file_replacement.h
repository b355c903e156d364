// The steps a conversion and a revert share: one data file replaced by the records that a
// direction of the record rule makes of it, through the watch, the scratch file and the safe
// replacement. Inside the converter (convert_file.h and revert_file.h are what the rest of the
// program uses, and convert_file.h passes on the data file under way, the scratch file's name
// and ConversionEnd).
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "console/record_files.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "replacement/record_transform.h"
#include "replacement/replacement_bars.h"
#include "replacement/watch.h"

// The scratch file the new records are written to before it takes the data file's place; when
// an entry the run did not make holds that name, "VUZ00001.TMP" or the next free number.
inline const Text ScratchFileName = "VUZ.TMP";

// The second handle on the data file that its layout is read through, opened, read and closed
// again within one step.
constexpr int LayoutCheckFileNumber = 3;

// A data file open for its replacement: the record file it is open as (which holds its identity
// at opening and, once the watch has begun, the watch, both of which end when it is closed), and
// whether its watch (WatchDataFile) has begun. The plan of a run gives it for a file it plans to
// convert; the conversion and the revert take it.
struct DataFileUnderWay {
  int fileNumber = 0;  // 0: none open
  bool watched = false;
};

// Opens the data file `name` (in the current directory) for its replacement with recordLength:
// 0 with the file open, or the RunError the opening refused it with (as
// TryOpenExistingRecordFile, why saying what it met), nothing open then.
int OpenDataFileUnderWay(const Text& name, int recordLength, DataFileUnderWay& file,
                         OpenRefusal& why);

// Closes the data file: its watch ends.
void CloseDataFileUnderWay(const DataFileUnderWay& file);

// One way a data file is replaced: the record lengths it is read and its replacement written
// with, the number of records of the replacement and the record function.
struct Direction {
  int sourceLength;
  int targetLength;
  std::int64_t (*recordCount)(std::int64_t length);
  RecordTransform transform;
  // For a direction whose transform has a check: whether a file of this length is replaced,
  // from the check's counts over every one of its records. Such a replacement is tried before
  // the file's layout is known, so its failures before the exchange come back instead of ending
  // the run: the caller first finds out whether the file was to be replaced at all.
  bool (*countsReplace)(std::int64_t length, const RecordCounts& counts) = nullptr;
  // For a file whose bytes up to `boundary` are records of the new layout and the rest whole
  // records of the old one (a converted file with old records appended): the part already in
  // the target's layout is copied as it is, and only the other part goes through the record
  // function. 0: every record is turned. Not with countsReplace.
  std::int64_t boundary = 0;
};

// The records of the replacement of a file of `length` bytes split at `boundary` (Direction):
// the new layout's records before it, and the old layout's after it.
std::int64_t SplitFileRecords(std::int64_t length, std::int64_t boundary);

// How the replacement of one data file ended.
struct ConversionEnd {
  bool interrupted = false;  // a stop was asked for: the data file as it was
  LeftAlone leftAlone = LeftAlone::No;
};

// How the replacement of one data file ended, and, only for a direction with countsReplace,
// what its check found. counted: the check saw every record, and counts holds what it counted
// (whether or not the file was then replaced). runError: a failure of the reservation or the
// transform (at where), the data file as it was.
struct ReplacementEnd {
  ConversionEnd end;
  bool counted = false;
  RecordCounts counts{};
  int runError = 0;
  CallSite where;
};

// The data file is open with the direction's source record length: the records the direction
// makes of it take its place, or it is left as it is: for the reason given, because a stop was
// asked for before the replacement, or because the counts said no. A file not watched yet is
// watched first, and one another program has open is left alone before anything is created.
// Either way the data file is closed and no scratch file is left.
ReplacementEnd ReplaceDataFile(const Direction& direction, const DataFileUnderWay& file);

// Begins the watch (WatchDataFile) of the open data file and gives the first bar to its
// replacement, as BarToReplacement does, the watch being the one look at the other processes:
// InUseByAnotherProgram when it is open elsewhere (the watch not begun), else the bar of
// BarToWatchedReplacement. The watch stays on, for ReplaceDataFile.
ReplacementBar WatchForReplacement(DataFileUnderWay& file);
