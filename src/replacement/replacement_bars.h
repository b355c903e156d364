// The bars to a replacement: what the replacement of an open data file would refuse it for, or
// leave it alone for, looked at before anything is created. What the check and the revert's
// check say of a file a run or a revert would replace, and what a run and a revert stop at.
#pragma once

#include "console/call_site.h"
#include "console/stderr_words.h"

// Whether a run could create its scratch file here: 0, or the RunError creating it would end
// the run with (75 without permission to write in the directory, 70 on a read-only file
// system). What the check says of the files a run would convert.
int ScratchFileRefusal();

// True when the open data file may be replaced: it has some write permission bit, and its name
// is not fixed in place (immutable, append-only, a mount point). A data file that is not is
// refused with 75 before its scratch file is created (and again before the rename).
bool DataFileReplaceable(int dataFileNumber, CallSite where = CallSite::Current());

// The bars, in the order the replacement meets them: another process has it open (as far as
// this process can tell), it is immutable, append-only or a mount point, it has no write
// permission bit, its owner cannot be kept (another user's file, for a runner who is not root,
// on a file system with owners). The file is only looked at.
enum class ReplacementBar {
  None,
  InUseByAnotherProgram,
  FixedInPlace,
  ReadOnly,
  OwnedByAnotherUser
};
ReplacementBar BarToReplacement(int dataFileNumber, CallSite where = CallSite::Current());

// The bars of BarToReplacement after the first, in the same order, for a data file whose watch
// (WatchDataFile) has already answered whether another program has it open: a run's one look
// at the other processes is its watch.
ReplacementBar BarToWatchedReplacement(int dataFileNumber, CallSite where = CallSite::Current());

// The RunError a bar ends a run or a revert with (75 for a file fixed in place or read-only),
// or 0 for one it goes on after, leaving the file alone.
int BarRunError(ReplacementBar bar);

// The words of the last line for a bar that ends a run or a revert; nullptr for the others.
constexpr const char* BarFailureCause(ReplacementBar bar) {
  if (bar == ReplacementBar::FixedInPlace) return FixedInPlaceFailureCause;
  if (bar == ReplacementBar::ReadOnly) return ReadOnlyFailureCause;
  return nullptr;
}
