#include "replacement/scratch_file.h"

#include <string>

#include "console/exit_statuses.h"
#include "console/record_files.h"
#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_names.h"
#include "console/stderr_words.h"
#include "platform/dos_names.h"
#include "platform/file_attributes.h"
#include "platform/file_entries.h"
#include "platform/files.h"
#include "replacement/held_signals.h"
#include "replacement/pending_scratch.h"
#include "replacement/replacement_bars.h"
#include "replacement/run_lock.h"

namespace {

// Creates the scratch file under the first name of the sequence that no entry holds. The file
// is created exclusively, never through a link, so nothing slipped in under that name is
// opened either; an entry of the name, whoever made it and whatever it is, stays as it is.
// A name is looked at before it is noted; the name the lock file notes already (the one every
// file of a run takes in turn) is not looked at again: its creation refuses an entry there.
// Refused access (75) for what cannot be made; the medium's own failures keep theirs.
std::string CreateFreshScratchFile(const Text& first, FileHandle& handle, const CallSite& where) {
  for (int number = 0; number <= LastNumberedName; ++number) {
    const std::string name = NumberedName(first, number);
    const std::string path = PathOfDosName(name);
    if (IsOpenPath(path)) continue;
    if (!ScratchNameNoted(name) && InspectEntry(path).kind != EntryKind::Missing) continue;
    // Noted before it is made, so that a kill at any moment after leaves a file the next run
    // knows for a run's.
    NoteScratchName(name);
    FileError error = CreateExclusiveFile(path, handle);
    if (error == FileError::AlreadyExists) continue;
    if (error != FileError::None) FatalErrorReport(OpenRunError(error), where);
    return path;
  }
  // Every name of the sequence taken by entries this run did not make.
  SetFailureCause(NoFreeScratchName);
  FatalErrorReport(RunErrorDirectoryFull, where);
}

}  // namespace

bool ScratchNameFree(const Text& first) {
  for (int number = 0; number <= LastNumberedName; ++number) {
    if (InspectEntry(PathOfDosName(NumberedName(first, number))).kind == EntryKind::Missing) {
      return true;
    }
  }
  return false;
}

LeftAlone CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength,
                                  int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  CheckOpenArguments(fileNumber, name, recordLength, where);
  // The replacement makes the checks a deletion of the data file makes; a read-only file would
  // be refused there, after all the work. Asked here unless the plan just asked them of this
  // opening.
  if (!data.replacementBarsClear) {
    if (!DataFileReplaceable(dataFileNumber, where)) {
      SetFailureCause(FileHandleFixedInPlace(data.handle) ? FixedInPlaceFailureCause
                                                          : ReadOnlyFailureCause);
      FatalErrorReport(RunErrorAccessDenied, where);
    }
    // Another user's file in a shared directory: its conversion would be the runner's file.
    if (!OwnerKeepable(data.handle, data.atOpen.owner)) return LeftAlone::OwnedByAnotherUser;
  }

  FileHandle handle = -1;
  std::string path;
  {
    // Made and registered for removal as one step for the ending signals.
    EndingSignalsHeld held;
    path = CreateFreshScratchFile(name, handle, where);
    RememberRecordFile(fileNumber, handle, recordLength, path, where);
    SetPendingScratch(path, OpenRecordFileEntry(fileNumber, where).atOpen);
  }

  // Owner and group first: until they are the data file's, the scratch file is the runner's
  // own and private. Then the attributes (an ACL sets permission bits of its own) and last the
  // permission bits, which a change of owner would clear. A data file that could not keep them
  // is not converted, and its empty scratch file goes again.
  // The data file's status now; the scratch file's as its creation just read it.
  FileIdentity dataNow;
  FileError error = FileHandleIdentity(data.handle, dataNow);
  if (error == FileError::None) {
    error = CarryOwnerAttributesAndPermissions(data.handle, dataNow, handle,
                                               OpenRecordFileEntry(fileNumber, where).atOpen);
  }
  if (error != FileError::None) {
    AbandonScratchFile(fileNumber, where);
    // Given to another owner or group since it was opened: a change during its conversion
    // that the runner cannot follow, as at the replacement, not a file it may not touch.
    FileIdentity now;
    if (FileHandleIdentity(data.handle, now) == FileError::None &&
        !SameChangeTime(now, data.atOpen)) {
      SetFailureCause(OwnerOrAccessChanged);
      FatalErrorReport(RunErrorWriteProtectedOrSharing, where);
    }
    FatalErrorReport(OpenRunError(error), where);
  }
  return LeftAlone::No;
}

// The pending scratch file is this one: removed only while its name still is the file this run
// created.
void AbandonScratchFile(int scratchFileNumber, CallSite where) {
  OpenRecordFileEntry(scratchFileNumber, where);
  CloseFile(scratchFileNumber, where);
  RemovePendingScratch();
}
