// Rewrites one data file in place from the old record layout to the new one, and back.
#pragma once

#include <cstdint>

#include "console/safe_replacement.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/log_records.h"

// The scratch file the new records are written to before it takes the data file's place; when
// an entry the run did not make holds that name, "VUZ00001.TMP" or the next free number.
inline const Text ScratchFileName = "VUZ.TMP";

// Removes what earlier runs of this user left in the scratch file's names when they were cut
// short (a kill, a power cut): an exact "VUZ.TMP" of this user's, and a "VUZnnnnn.TMP" of this
// user's that is empty or holds only converted records. Run under the directory's lock, before
// the first file.
void RemoveLeftoverScratchFiles();

// The conversion's record function (a RecordFunction of console/record_transform.h): builds
// `count` consecutive new records from old ones, each the same 117 bytes and the day number of
// its date text. The added text is not written: the new records start as NewRecordStart.
void ConvertRecords(const char* old, char* converted, std::int32_t count);

// A new record before its conversion: zero bytes, then the blank added text.
extern const Text NewRecordStart;

// Converts the data file `name` (in the current directory) in place. Whatever happens, the data
// file holds either its complete old or its complete new content; a failure ends the run, a
// stop asked for leaves the old content. A file another program has open (or opens
// meanwhile), or whose owner its conversion could not keep, is left as it is: the reason comes
// back, and the run goes on.
LeftAlone ConvertFile(const Text& name);

struct DataFileUpdate {
  DataFileLayout layout;  // the layout found
  // A stop was asked for (Ctrl+C, a signal) during the conversion: the file is left as it
  // was, its scratch file removed.
  bool interrupted = false;
  // The file holds no byte: nothing to convert, and it is left as it is.
  bool empty = false;
  // An old-layout file left as it is for this reason, the run going on.
  LeftAlone leftAlone = LeftAlone::No;
};

// Converts the data file `name` when it is in the old layout and leaves it as it is otherwise.
// The layout is read on the very file that is then converted.
DataFileUpdate UpdateDataFile(const Text& name);

// The end of the progress line of a file left alone for this reason: "  IN USE BY ANOTHER
// PROGRAM - LEFT ALONE" or "  OWNED BY ANOTHER USER - LEFT ALONE"; empty for LeftAlone::No.
Text LeftAloneText(LeftAlone why);

// True when a revert turns the file back into the old layout: it is in the new layout (whole
// records only) and the added text of every record is blank, so the first 117 bytes of each
// record are all it holds. The day numbers are not looked at: the next run computes them again.
bool RevertTurnsBack(const DataFileVerdict& file);

struct DataFileRevert {
  DataFileVerdict verdict;  // what the file was found to be
  // A file RevertTurnsBack takes, left as it is for this reason, the revert going on.
  LeftAlone leftAlone = LeftAlone::No;
};

// Turns the data file `name` back into the old layout, each record its first 117 bytes, when
// RevertTurnsBack says so, and leaves it as it is otherwise. The same watch and replacement as
// a conversion's, and read the same way: whatever happens, the data file holds either its
// complete new or its complete old content; a failure ends the run.
DataFileRevert RevertDataFile(const Text& name);
