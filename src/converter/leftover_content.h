// Whether a file left under one of the scratch file's names holds anything that no data file of
// the directory holds: the test a leftover must pass before a run or a revert removes it. Only
// the bytes decide, never the name or what the file looks like.
#pragma once

#include <vector>

#include "console/texts.h"

// The file open as fileNumber holds only what a data file (a regular *.LGD file) of the current
// directory holds as well, or what a run or a revert that had completed would have discarded
// of it:
//   - it is empty, or the start of a data file's conversion (what a run writes into its scratch
//     file), of its records turned back (what a revert writes), or of the data file itself;
//     a zero byte counts as not yet written, since a kill may stop a write anywhere and a run
//     writes its records in blocks, not always in order;
//   - its conversion is a data file: the file a run replaced (a last piece of up to 58 bytes,
//     which the conversion drops, included);
//   - its records turned back are a data file, and no record's added text is in use: the file a
//     revert replaced (its day numbers, which a run makes again, included);
//   - the same three for a converted file with old records appended, whose new records a run
//     keeps and a revert turns back, and whose old ones a run converts and a revert keeps.
// The data files are only read, through file numbers 5 to 10; the file compared keeps its
// number.
bool HeldByADataFile(int fileNumber);

// What becomes of a file found under the scratch file's names. It goes only when three things
// are shown: a run of this user that was cut short noted that name before it made a file there,
// the file is this user's own with no other name, and HeldByADataFile says yes. Everything else
// stays, and is said.
enum class LeftoverFate {
  Removed,           // left by a run or a revert cut short: it goes (for a look: would go)
  HoldsData,         // it holds data no data file holds
  NotARunsLeftover,  // no run of this user is known to have left it
  HasAnotherName,    // another name leads to the same file
  AnotherUsers,      // another user's file
};

struct Leftover {
  Text name;
  LeftoverFate fate;
};

// The scratch file's names gone through (replacement/leftovers.h), under the directory's lock:
// what runs or reverts of this user left when they were cut short is removed, before the first
// file. Every ordinary file found under those names comes back in name order, with what became
// of it, to be said.
std::vector<Leftover> RemoveLeftoverScratchFiles();

// The same for a look (the check): nothing is removed, and no lock is needed.
std::vector<Leftover> LookAtLeftoverScratchFiles();
