// The steps a conversion and a revert share: one data file replaced by the records that a
// direction of the record rule makes of it, through the watch, the scratch file and the safe
// replacement. Inside the converter (convert_file.h and revert_file.h are what the rest of the
// program uses, and convert_file.h passes on the data file's number, the scratch file's name
// and ConversionEnd).
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "replacement/record_transform.h"
#include "replacement/replacement_bars.h"
#include "replacement/watch.h"

// The scratch file the new records are written to before it takes the data file's place; when
// an entry the run did not make holds that name, "VUZ00001.TMP" or the next free number.
inline const Text ScratchFileName = "VUZ.TMP";

// The number the data file is open as while a run plans and converts it, or a revert turns
// it back.
inline constexpr int DataFileNumber = 1;

constexpr int ScratchFileNumber = 2;
constexpr int LayoutCheckFileNumber = 3;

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
};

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

// The data file is open as DataFileNumber with the direction's source record length, and
// watched: the records the direction makes of it take its place, or it is left as it is: for
// the reason given, because a stop was asked for before the replacement, or because the counts
// said no. Either way the data file is closed and no scratch file is left.
ReplacementEnd ReplaceWatchedDataFile(const Direction& direction);

// As ReplaceWatchedDataFile, the watch begun first: a file another program has open is left
// alone before anything is created.
ReplacementEnd ReplaceOpenDataFile(const Direction& direction);

// Begins the watch (WatchDataFile) of the data file open as DataFileNumber and gives the first
// bar to its replacement, as BarToReplacement does, the watch being the one look at the other
// processes: InUseByAnotherProgram when it is open elsewhere (the watch not begun), else the bar
// of BarToWatchedReplacement. The watch stays on, for ReplaceWatchedDataFile.
ReplacementBar WatchForReplacement();
