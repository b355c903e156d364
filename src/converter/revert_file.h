// Rewrites one data file in place from the new record layout back to the old one: each record
// gives back its first 117 bytes, the old record it was made from.
#pragma once

#include "console/record_files.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "replacement/left_alone.h"

// True when a revert turns the file back into the old layout: it is in the new layout (whole
// records only) and the added text of every record is blank, so the first 117 bytes of each
// record are all it holds. The day numbers are not looked at: the next run computes them again.
bool RevertTurnsBack(const DataFileVerdict& file);

struct DataFileRevert {
  DataFileVerdict verdict;  // what the file was found to be
  // A file RevertTurnsBack takes, left as it is for this reason, the revert going on.
  LeftAlone leftAlone = LeftAlone::No;
  // A stop was asked for (Ctrl+C, a signal) while the file was being turned back: it is left in
  // the new layout, its scratch file removed (verdict: as far as it was read).
  bool interrupted = false;
  // Not 0: the file could not be opened, with this RunError, for this reason (nothing read).
  int refusal = 0;
  OpenRefusal refusedFor = OpenRefusal::None;
};

// Turns the data file `name` back into the old layout when RevertTurnsBack says so, and leaves
// it as it is otherwise. A file that cannot be opened comes back with its refusal, for the
// caller to plan (PlanRefusedOpening). The same watch and replacement as a conversion's: whatever
// happens, the data file holds either its complete new or its complete old content; a failure ends
// the run, a stop asked for leaves the new content.
//
// The file is read once. A file of more than one block whose first block shows the new layout
// and no added text in use is turned back while its layout is counted, record by record, as
// ClassifyOpenDataFile counts it; the turning back is given up at the first block with added
// text in use, and the result takes the file's place only when the counts over every record
// give the verdict RevertTurnsBack takes. Whenever it does not, or the turning back meets a
// failure or another program, the file is classified as every other file is, and its line and
// ending are the ones that verdict gives: the same as if it had been classified first. A stop
// asked for while the layout is read cuts the reading short (verdict.cutShort): the file is left
// as it was, never begun.
DataFileRevert RevertDataFile(const Text& name);
