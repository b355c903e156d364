/*
 * Judges whether an open data file may be replaced from the mode and owner kept at its open and
 * queries on its handle, the fuller look handing over to the watched one once no other program is
 * found.
 */
#include "replacement/replacement_bars.h"

#include "console/exit_statuses.h"
#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "platform/file_attributes.h"
#include "platform/file_entries.h"
#include "replacement/watch.h"

int ScratchFileRefusal() {
  FileError error = DirectoryWritable(".");
  return error == FileError::None ? 0 : OpenRunError(error);
}

bool DataFileReplaceable(int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  // 0222 takes in the write bits of owner, group and others: mode 0444 fails, 0464 passes on the
  // group's bit alone.
  return (data.atOpen.mode & 0222) != 0 && !FileHandleFixedInPlace(data.handle);
}

ReplacementBar BarToReplacement(int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  // Only looked at: a lease taken here, even for an instant, would hold up a program that
  // opens the file meanwhile.
  if (InUseElsewhereNow(data)) return ReplacementBar::InUseByAnotherProgram;
  return BarToWatchedReplacement(dataFileNumber, where);
}

ReplacementBar BarToWatchedReplacement(int dataFileNumber, CallSite where) {
  RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  if (FileHandleFixedInPlace(data.handle)) return ReplacementBar::FixedInPlace;
  if ((data.atOpen.mode & 0222) == 0) return ReplacementBar::ReadOnly;
  if (!OwnerKeepable(data.handle, data.atOpen.owner)) return ReplacementBar::OwnedByAnotherUser;
  // Reached only when each test above has passed; an earlier return leaves the flag as it was.
  data.replacementBarsClear = true;
  return ReplacementBar::None;
}

// 0 comes back for None too, so it does not tell that no bar was found.
int BarRunError(ReplacementBar bar) {
  return bar == ReplacementBar::FixedInPlace || bar == ReplacementBar::ReadOnly
             ? RunErrorAccessDenied
             : 0;
}
