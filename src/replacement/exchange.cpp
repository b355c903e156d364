#include "replacement/exchange.h"

#include <cstdio>
#include <string>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/stderr_words.h"
#include "platform/dos_names.h"
#include "platform/file_attributes.h"
#include "platform/file_entries.h"
#include "platform/files.h"
#include "replacement/held_signals.h"
#include "replacement/pending_scratch.h"
#include "replacement/scratch_file.h"
#include "replacement/watch.h"

namespace {

// The entry `path` is the file `identity` names.
bool NameHolds(const std::string& path, const FileIdentity& identity) {
  FileIdentity now;
  return EntryIdentity(path, now) == FileError::None && SameFile(now, identity);
}

// True when the data file's owner, group, mode or attributes may differ from those it had when
// it was opened (and the scratch file was given them): its change time moved, or cannot tell
// (the file changed within its timestamp tick before it was opened), or it has set-id bits,
// which writing the records may have cleared on the scratch file.
bool AttributesMayHaveChanged(const FileIdentity& now, const FileIdentity& atOpen) {
  return !SameChangeTime(now, atOpen) || !ChangeTimeShowsChanges(atOpen) ||
         (atOpen.mode & 06000) != 0;
}

// Only what this run wrote goes over only what it read: the data file is the inode opened, with
// the size and modification time it had then (and its content, where the time cannot tell), and
// the scratch name is still the file created for it. Records appended, a cut, a newer file saved
// over the name, a link swapped in all fail this. `checked` is the data file's state now.
bool OnlyThisRunsFiles(const RecordFileEntry& data, const RecordFileEntry& scratch,
                       FileIdentity& checked) {
  return FileHandleIdentity(data.handle, checked) == FileError::None &&
         SameFileUnchanged(checked, data.atOpen) && DataFileContentUnchanged(data) &&
         NameHolds(data.path, data.atOpen) && NameHolds(scratch.path, scratch.atOpen);
}

// Undoes an exchange of names that brought out the wrong file, but only while the data file's
// name still holds the converted file: a file another program saved over the name since stays
// there. What the undoing brings out is checked in turn: a file saved over the name in the
// instant before it comes out in place of the converted one, and goes back again, until what
// comes out is what this run put there (or, after a few rounds of saves, the names stay as they
// are).
void ExchangeBack(const RecordFileEntry& data, const RecordFileEntry& scratch,
                  const CallSite& where) {
  FileIdentity expected = scratch.atOpen;  // what the data file's name holds and must give up
  for (int round = 0; round < 8; ++round) {
    FileIdentity going;  // what goes back under the data file's name
    if (!NameHolds(data.path, expected) || EntryIdentity(scratch.path, going) != FileError::None) {
      break;
    }
    bool supported = true;
    FileError error = ExchangeEntries(scratch.path, data.path, supported);
    if (error != FileError::None || !supported) FailHeld(RenameRunError(error), where);
    if (NameHolds(scratch.path, expected)) break;
    expected = going;
  }
  FileError error = SyncDirectory(DirectoryOfPath(data.path));
  if (error != FileError::None) FailHeld(TransferRunError(error), where);
}

// The words of the 70 that ends a run whose exchange did not end with the converted file
// under the data file's name and nothing but it, or the data file read, under the scratch
// name.
char KeptCause[200];

// Ends the run after an exchange that another program's save or change met, the newest file
// under the data file's name. The scratch name holds the converted file, which goes as every
// scratch file goes, or a file that stays: the data file read, or a file another program saved.
// What stays is named on standard error.
[[noreturn]] void EndAfterAnotherSave(const RecordFileEntry& scratch, const char* what,
                                      const CallSite& where) {
  if (!NameHolds(scratch.path, scratch.atOpen)) {
    std::snprintf(KeptCause, sizeof KeptCause, KeptAsFormat, what, scratch.path.c_str());
    SetFailureCause(KeptCause);
  } else {
    SetFailureCause(what);
  }
  FailHeld(RunErrorWriteProtectedOrSharing, where);
}

// After the exchange: the scratch name holds the data file this run opened, unchanged since
// the last check (`checked`) in size, modification time, owner, group and mode. (The exchange
// itself moves its change time, so a change of its extended attributes in the instant between
// the check and the exchange does not show.)
bool ExchangeBroughtOutTheDataFile(const RecordFileEntry& data, const RecordFileEntry& scratch,
                                   const FileIdentity& checked) {
  FileIdentity now;
  return NameHolds(scratch.path, data.atOpen) && NameHolds(data.path, scratch.atOpen) &&
         FileHandleIdentity(data.handle, now) == FileError::None &&
         SameFileUnchanged(now, checked) && now.owner == checked.owner &&
         now.group == checked.group && now.mode == checked.mode;
}

}  // namespace

LeftAlone ReplaceFile(int dataFileNumber, int scratchFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  const RecordFileEntry& scratch = OpenRecordFileEntry(scratchFileNumber, where);

  // The content reaches the disk before the name points to it.
  FileError error = SyncFileHandle(scratch.handle);
  if (error != FileError::None) FatalErrorReport(TransferRunError(error), where);

  EndingSignalsHeld held;
  // Rename only what this run wrote over what this run read.
  FileIdentity checked;
  if (!OnlyThisRunsFiles(data, scratch, checked)) {  // a sharing violation
    SetFailureCause(ChangedDuringConversion);
    FailHeld(RunErrorWriteProtectedOrSharing, where);
  }
  // Owner, group, mode and attributes as they are now: access taken away during the
  // conversion stays taken away. A data file made read-only, immutable or append-only is
  // refused; one whose new owner or attributes the runner cannot give is a change it cannot
  // follow.
  if (AttributesMayHaveChanged(checked, data.atOpen)) {
    if ((checked.mode & 0222) == 0 || FileHandleFixedInPlace(data.handle)) {
      SetFailureCause(MadeReadOnlyDuringConversion);
      FailHeld(RunErrorAccessDenied, where);
    }
    // The data file's status as just checked; the scratch file's as it is now.
    FileIdentity scratchNow;
    if (FileHandleIdentity(scratch.handle, scratchNow) != FileError::None ||
        CarryOwnerAttributesAndPermissions(data.handle, checked, scratch.handle, scratchNow) !=
            FileError::None) {
      SetFailureCause(OwnerOrAccessChanged);
      FailHeld(RunErrorWriteProtectedOrSharing, where);
    }
    error = SyncFileHandle(scratch.handle);
    if (error != FileError::None) FailHeld(TransferRunError(error), where);
  }
  if (OpenedElsewhere(data)) {
    AbandonScratchFile(scratchFileNumber, where);
    return LeftAlone::InUseByAnotherProgram;
  }

  bool exchanged = true;
  error = ExchangeEntries(scratch.path, data.path, exchanged);
  if (error != FileError::None) FailHeld(RenameRunError(error), where);
  if (!exchanged) {
    // No exchange here: one rename, the name holding the old file until it holds the new one.
    error = RenameEntry(scratch.path, data.path, true);
    if (error != FileError::None) FailHeld(RenameRunError(error), where);
    ForgetPendingScratch();
    error = SyncDirectory(DirectoryOfPath(data.path));
    if (error != FileError::None) FailHeld(TransferRunError(error), where);
    return LeftAlone::No;
  }

  // Whatever happened between the checks and the exchange shows now, on the file that came
  // out: another save over the name, a change, another opening; and a save over the name in
  // the instant after the exchange, which stays there.
  if (!ExchangeBroughtOutTheDataFile(data, scratch, checked)) {
    ExchangeBack(data, scratch, where);
    if (NameHolds(scratch.path, scratch.atOpen) && OpenedElsewhere(data)) {
      AbandonScratchFile(scratchFileNumber, where);
      return LeftAlone::InUseByAnotherProgram;
    }
    EndAfterAnotherSave(scratch, ChangedDuringConversion, where);
  }
  // From here the scratch name holds the replaced file, which goes on every end. The new name
  // is made durable. An opening that found the old file just before the exchange has broken the
  // lease by now: the old file goes back under its name, where that program looks.
  SetPendingScratch(scratch.path, data.atOpen);
  error = SyncDirectory(DirectoryOfPath(data.path));
  if (error != FileError::None) FailHeld(TransferRunError(error), where);
  if (OpenedElsewhere(data)) {
    ExchangeBack(data, scratch, where);
    SetPendingScratch(scratch.path, scratch.atOpen);
    if (!NameHolds(scratch.path, scratch.atOpen)) {
      EndAfterAnotherSave(scratch, ChangedDuringConversion, where);
    }
    AbandonScratchFile(scratchFileNumber, where);
    return LeftAlone::InUseByAnotherProgram;
  }
  // A crash before this leaves the old file whole under the scratch name.
  RemovePendingScratch();
  return LeftAlone::No;
}
