#include "console/safe_replacement.h"

#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_names.h"
#include "platform/directory_lock.h"
#include "platform/dos_names.h"
#include "platform/file_attributes.h"
#include "platform/file_entries.h"
#include "platform/file_openers.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace {

[[noreturn]] void Fail(int runError, const CallSite& where) {
  FatalErrorReport(runError, where);
}

// Refused access (75) for what cannot be carried over; the medium's own failures keep theirs.
void Require(FileError error, const CallSite& where) {
  if (error != FileError::None) Fail(OpenRunError(error), where);
}

// While the names are exchanged and checked, an ending signal waits: it must not remove a file
// whose name is being decided. A failure gives the signals back before it ends the run, so the
// report's key wait can still be interrupted.
struct EndingSignalsHeld {
  EndingSignalsHeld() { HoldEndingSignals(); }
  ~EndingSignalsHeld() { ReleaseEndingSignals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

[[noreturn]] void FailHeld(int runError, const CallSite& where) {
  ReleaseEndingSignals();
  Fail(runError, where);
}

// The scratch file that must not outlive the run: its path and the file it must still be for
// the removal to touch it. After the exchange of names it is the replaced data file, under the
// scratch name.
struct PendingScratch {
  bool set = false;
  std::string path;
  FileIdentity identity;
};
PendingScratch Pending;

void SetPendingScratch(const std::string& path, const FileIdentity& identity) {
  Pending = PendingScratch{true, path, identity};
  RemoveOnEndingSignal(RemovedOnEnd::ScratchFile, Pending.path.c_str(), identity.device,
                       identity.inode);
}

void ForgetPendingScratch() {
  RemoveOnEndingSignal(RemovedOnEnd::ScratchFile, nullptr, 0, 0);
  Pending = PendingScratch{};
}

// Removes the pending scratch file, when its name still holds it.
void RemovePendingScratch() {
  if (!Pending.set) return;
  FileIdentity now;
  if (EntryIdentity(Pending.path, now) == FileError::None && SameFile(now, Pending.identity)) {
    RemoveEntry(Pending.path);
  }
  ForgetPendingScratch();
}

// Every end of the program, a fatal error among them, removes the scratch file.
[[maybe_unused]] const bool RemovingScratchAtTheEnd =
    RegisterEndStep(EndStage::CloseFiles, RemovePendingScratch);

// The cause of a 70 for a data file whose owner, group or access changed in a way the runner
// cannot follow, found when the scratch file takes them or again at the replacement.
constexpr char OwnerOrAccessChanged[] = "its owner or access was changed during its conversion";

// Whether another process has the open file open now: a write lease, which is refused while
// any other process has it open, or, where its owner may take none, a look at every process's
// open files. A lease taken is kept, and *leased set, when leased is given; else it is let go.
bool OpenElsewhereNow(FileHandle handle, bool* leased) {
  switch (TakeWriteLease(handle)) {
    case FileError::None:
      if (leased != nullptr) {
        *leased = true;
      } else {
        ReleaseLease(handle);
      }
      return false;
    case FileError::Locked:
      return true;
    default:
      return OpenInAnotherProcess(handle);
  }
}

// True when another process has the file open or, for a leased file, has opened it since the
// lease was taken.
bool OpenedElsewhere(const RecordFileEntry& data) {
  return data.leased ? !WriteLeaseHeld(data.handle) : OpenInAnotherProcess(data.handle);
}

// The data file holds the content it had when the watch began, where its time cannot tell.
bool DataFileContentUnchanged(const RecordFileEntry& data) {
  std::uint64_t now = 0;
  return !data.contentChecked ||
         (FileContentChecksum(data.handle, now) == FileError::None && now == data.contentChecksum);
}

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

// Creates the scratch file under the first name of the sequence that no entry holds. The file
// is created exclusively, never through a link, so nothing slipped in under that name is
// opened either; an entry of the name, whoever made it and whatever it is, stays as it is.
std::string CreateFreshScratchFile(const Text& first, FileHandle& handle, const CallSite& where) {
  for (int number = 0; number <= LastNumberedName; ++number) {
    const std::string path = PathOfDosName(NumberedName(first, number));
    if (IsOpenPath(path) || InspectEntry(path).kind != EntryKind::Missing) continue;
    FileError error = CreateExclusiveFile(path, handle);
    if (error == FileError::AlreadyExists) continue;
    Require(error, where);
    return path;
  }
  Fail(RunErrorAccessDenied, where);  // every name of the sequence taken by others' entries
}

}  // namespace

namespace {

// The lock file of the run under way: open, locked, and removed at the end.
const Text RunLockName = "VUZ.LCK";
FileHandle RunLock = -1;
std::string RunLockPath;

// A lock file is empty and private to its user, as a run creates it.
bool IsRunLockFile(const std::string& name, const std::vector<std::string>& spelt) {
  EntryInfo entry;
  return RunnersOwnEntry(name, spelt, entry) && entry.privateMode && entry.size == 0;
}

// Whether the name still leads to the open file.
bool NameLeadsTo(const std::string& name, FileHandle handle) {
  FileIdentity opened, named;
  return FileHandleIdentity(handle, opened) == FileError::None &&
         EntryIdentity(name, named) == FileError::None && SameFile(opened, named);
}

// An ending signal removes the lock file too, while the name still leads to it.
void RemoveLockOnEndingSignal() {
  FileIdentity identity;
  if (FileHandleIdentity(RunLock, identity) == FileError::None) {
    RemoveOnEndingSignal(RemovedOnEnd::LockFile, RunLockPath.c_str(), identity.device,
                         identity.inode);
  }
}

// At the end, however the program ends short of a kill: the lock file goes while it is still
// held, so no other run can have taken it meanwhile.
void RemoveRunLock() {
  if (RunLock < 0) return;
  RemoveOnEndingSignal(RemovedOnEnd::LockFile, nullptr, 0, 0);
  if (NameLeadsTo(RunLockPath, RunLock)) RemoveEntry(RunLockPath);
  CloseFileHandle(RunLock);
  RunLock = -1;
}

[[maybe_unused]] const bool RemovingTheLockAtTheEnd =
    RegisterEndStep(EndStage::CloseFiles, RemoveRunLock);

// Whether a run other than this one holds a lock file of this user's here, whatever its number.
bool OtherRunsLockHeld() {
  const std::vector<std::string> spelt = SequenceNamesHere(RunLockName);
  for (const std::string& name : spelt) {
    if (!IsRunLockFile(name, spelt) || (RunLock >= 0 && NameLeadsTo(name, RunLock))) continue;
    FileHandle handle = -1;
    if (OpenOrdinaryFileForReading(name, handle) != FileError::None) continue;
    const bool held = FileHandleLockedElsewhere(handle);
    CloseFileHandle(handle);
    if (held) return true;
  }
  return false;
}

// Takes the first lock file of the sequence that is free or this user's own and not held:
// Locked when another run holds it, None when it is taken or none can be made here. Called
// with the ending signals held, so that the lock file is made and registered for removal as
// one step; a failure gives them back.
FileError TakeRunLock(const CallSite& where) {
  std::vector<std::string> spelt = SequenceNamesHere(RunLockName);
  int tries = 0;
  for (int number = 0; number <= LastNumberedName; ++number) {
    const std::string name = NumberedName(RunLockName, number);
    FileHandle handle = -1;
    bool created = false;
    if (InspectEntry(name).kind == EntryKind::Missing) {
      FileError error = CreateExclusiveFile(name, handle);
      // A directory the run may not write in: nothing can be converted there, and the run
      // goes on without the lock to say so at the first file.
      if (error == FileError::AccessDenied || error == FileError::ReadOnlyMedium ||
          error == FileError::NotFound) {
        return FileError::None;
      }
      if (error != FileError::None && error != FileError::AlreadyExists) {
        FailHeld(OpenRunError(error), where);
      }
      if (error == FileError::AlreadyExists) handle = -1;
      created = handle >= 0;
    } else if (IsRunLockFile(name, spelt)) {
      if (OpenOrdinaryFileForUpdate(name, handle) != FileError::None) handle = -1;
    } else {
      continue;  // an entry this user's runs did not make: left alone
    }
    FileError locked = handle < 0 ? FileError::AlreadyExists : LockFileHandle(handle);
    // The name may have gone meanwhile (a run that ended removed it) or be made by another run
    // just now: then the same name is looked at again, a few times at most.
    if (locked == FileError::None && !NameLeadsTo(name, handle)) locked = FileError::AlreadyExists;
    if (locked == FileError::None) {
      RunLock = handle;
      RunLockPath = name;
      RemoveLockOnEndingSignal();
      return FileError::None;
    }
    // A lock file this run made but could not lock goes with the failure, unless another run
    // has opened and locked it meanwhile.
    const bool failed = locked != FileError::Locked && locked != FileError::AlreadyExists;
    if (failed && created && NameLeadsTo(name, handle) && !FileHandleLockedElsewhere(handle)) {
      RemoveEntry(name);
    }
    if (handle >= 0) CloseFileHandle(handle);
    if (locked == FileError::Locked) return locked;
    if (failed) FailHeld(OpenRunError(locked), where);
    if (++tries < 8) {
      spelt = SequenceNamesHere(RunLockName);
      --number;
    }
  }
  FailHeld(RunErrorAccessDenied, where);  // every name of the sequence taken by others' entries
}

}  // namespace

// One run per directory. Two runs converting in the same directory would each take the
// other's scratch file for its own; the lock keeps the second one out from the start. The lock
// is a file of the run's own: a lock on the directory itself could be taken by anyone who may
// read the directory, and held to stop every run.
void LockDataDirectory(CallSite where) {
  // Another run may hold a lock file of another number (it was started while an entry the
  // runs did not make held this one's name): once this run holds its own, any other run that
  // holds one is seen here, and one of the two stops.
  FileError taken;
  {
    EndingSignalsHeld held;
    taken = TakeRunLock(where);
  }
  if (taken == FileError::Locked || OtherRunsLockHeld()) {
    SetFailureCause("another run is under way in this directory");
    Fail(RunErrorWriteProtectedOrSharing, where);
  }
}

void UnlockDataDirectory() {
  RemoveRunLock();
}

bool AnotherRunUnderWay() {
  return OtherRunsLockHeld();
}

void RemoveScratchLeftovers(int fileNumber, const Text& first, int recordLength,
                            bool (*leftByARun)(int fileNumber), CallSite where) {
  const std::vector<std::string> spelt = SequenceNamesHere(first);
  for (const std::string& name : spelt) {
    EntryInfo entry;
    if (!RunnersOwnEntry(name, spelt, entry)) continue;
    if (TryOpenExistingRecordFile(fileNumber, name, recordLength, where) != 0) continue;
    FileIdentity classified;
    // The first name is the one a run uses unless another user's entry holds it; there a run
    // killed just after the exchange of names leaves the data file it replaced, old content.
    const bool leftover = FileHandleIdentity(OpenRecordFileEntry(fileNumber, where).handle,
                                             classified) == FileError::None &&
                          (name == first || entry.size == 0 || leftByARun(fileNumber));
    CloseFile(fileNumber, where);
    // Only the very file that was read goes, and only if the name still leads to it.
    FileIdentity named;
    if (leftover && EntryIdentity(name, named) == FileError::None &&
        SameFileUnchanged(named, classified)) {
      RemoveEntry(name);
    }
  }
}

int ScratchFileRefusal() {
  FileError error = DirectoryWritable(".");
  return error == FileError::None ? 0 : OpenRunError(error);
}

bool DataFileReplaceable(int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  return (data.atOpen.mode & 0222) != 0 && !FileHandleFixedInPlace(data.handle);
}

ReplacementBar BarToReplacement(int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  if (OpenElsewhereNow(data.handle, nullptr)) return ReplacementBar::InUseByAnotherProgram;
  return BarToWatchedReplacement(dataFileNumber, where);
}

ReplacementBar BarToWatchedReplacement(int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  if (FileHandleFixedInPlace(data.handle)) return ReplacementBar::FixedInPlace;
  if ((data.atOpen.mode & 0222) == 0) return ReplacementBar::ReadOnly;
  if (!OwnerKeepable(data.handle, data.atOpen.owner)) return ReplacementBar::OwnedByAnotherUser;
  return ReplacementBar::None;
}

int BarRunError(ReplacementBar bar) {
  return bar == ReplacementBar::FixedInPlace || bar == ReplacementBar::ReadOnly
             ? RunErrorAccessDenied
             : 0;
}

LeftAlone WatchDataFile(int dataFileNumber, CallSite where) {
  RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  if (OpenElsewhereNow(data.handle, &data.leased)) return LeftAlone::InUseByAnotherProgram;
  if (data.leased) return LeftAlone::No;  // the lease sees any later opening
  // Nothing sees a later change by a process that opens the file and closes it again before the
  // replacement but its size, its time and, where the time cannot tell, its content.
  if (!ModificationTimeShowsChanges(data.atOpen)) {
    FileError error = FileContentChecksum(data.handle, data.contentChecksum);
    if (error != FileError::None) Fail(TransferRunError(error), where);
    data.contentChecked = true;
  }
  return LeftAlone::No;
}

bool DataFileWatchHeld(int dataFileNumber) {
  const RecordFileEntry* data = OpenRecordFileEntryIfAny(dataFileNumber);
  return data == nullptr || !data->leased || WriteLeaseHeld(data->handle);
}

bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount) {
  return recordCount <= 0 || RecordStart(recordLength, recordCount) < PositionLimit;
}

// The scratch file: fresh, private, and carrying the data file's owner, group and attributes
// before the first record goes in, so a file that could not keep them is refused untouched.
LeftAlone CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength,
                                  int dataFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  CheckOpenArguments(fileNumber, name, recordLength, where);
  // The replacement makes the checks a deletion of the data file makes; a read-only file would
  // be refused there, after all the work.
  if (!DataFileReplaceable(dataFileNumber, where)) {
    SetFailureCause(ReadOnlyFailureCause);
    Fail(RunErrorAccessDenied, where);
  }
  // Another user's file in a shared directory: its conversion would be the runner's file.
  if (!OwnerKeepable(data.handle, data.atOpen.owner)) return LeftAlone::OwnedByAnotherUser;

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
  FileError error = CarryOwnerAttributesAndPermissions(data.handle, handle);
  if (error != FileError::None) {
    AbandonScratchFile(fileNumber, where);
    // Given to another owner or group since it was opened: a change during its conversion
    // that the runner cannot follow, as at the replacement, not a file it may not touch.
    FileIdentity now;
    if (FileHandleIdentity(data.handle, now) == FileError::None &&
        !SameChangeTime(now, data.atOpen)) {
      SetFailureCause(OwnerOrAccessChanged);
      Fail(RunErrorWriteProtectedOrSharing, where);
    }
    Fail(OpenRunError(error), where);
  }
  return LeftAlone::No;
}

// The space of the whole new file, found or refused before the first record is written.
int TryReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordCount <= 0) return 0;
  // The writes would stop at the position limit; refuse before the first of them.
  if (!RecordsWithinPositionLimit(file.recordLength, recordCount)) return RunErrorBadRecordNumber;
  auto bytes =
      static_cast<std::uint64_t>(recordCount) * static_cast<std::uint64_t>(file.recordLength);
  FileError error = ReserveFileSpace(file.handle, bytes);
  return error == FileError::None ? 0 : TransferRunError(error);
}

void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where) {
  if (int runError = TryReserveRecords(fileNumber, recordCount, where)) Fail(runError, where);
}

// The pending scratch file is this one: removed only while its name still is the file this run
// created.
void AbandonScratchFile(int scratchFileNumber, CallSite where) {
  OpenRecordFileEntry(scratchFileNumber, where);
  CloseFile(scratchFileNumber, where);
  RemovePendingScratch();
}

namespace {

// Undoes an exchange of names that brought out the wrong file: each name holds again what it
// held before.
void ExchangeBack(const RecordFileEntry& data, const RecordFileEntry& scratch,
                  const CallSite& where) {
  bool supported = true;
  FileError error = ExchangeEntries(scratch.path, data.path, supported);
  if (error != FileError::None || !supported) FailHeld(RenameRunError(error), where);
  error = SyncDirectory(DirectoryOfPath(data.path));
  if (error != FileError::None) FailHeld(TransferRunError(error), where);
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

// The complete scratch file takes the data file's place.
LeftAlone ReplaceFile(int dataFileNumber, int scratchFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  const RecordFileEntry& scratch = OpenRecordFileEntry(scratchFileNumber, where);

  // The content reaches the disk before the name points to it.
  FileError error = SyncFileHandle(scratch.handle);
  if (error != FileError::None) Fail(TransferRunError(error), where);

  EndingSignalsHeld held;
  // Rename only what this run wrote over what this run read.
  FileIdentity checked;
  if (!OnlyThisRunsFiles(data, scratch, checked)) {  // a sharing violation
    SetFailureCause("the file was changed by another program during its conversion");
    FailHeld(RunErrorWriteProtectedOrSharing, where);
  }
  // Owner, group, mode and attributes as they are now: access taken away during the
  // conversion stays taken away. A data file made read-only, immutable or append-only is
  // refused; one whose new owner or attributes the runner cannot give is a change it cannot
  // follow.
  if (AttributesMayHaveChanged(checked, data.atOpen)) {
    if ((checked.mode & 0222) == 0 || FileHandleFixedInPlace(data.handle)) {
      SetFailureCause("the file was made read-only during its conversion");
      FailHeld(RunErrorAccessDenied, where);
    }
    if (CarryOwnerAttributesAndPermissions(data.handle, scratch.handle) != FileError::None) {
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
  // out: another save over the name, a change, another opening.
  if (!ExchangeBroughtOutTheDataFile(data, scratch, checked)) {
    ExchangeBack(data, scratch, where);
    if (OpenedElsewhere(data)) {
      AbandonScratchFile(scratchFileNumber, where);
      return LeftAlone::InUseByAnotherProgram;
    }
    FailHeld(RunErrorWriteProtectedOrSharing, where);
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
    AbandonScratchFile(scratchFileNumber, where);
    return LeftAlone::InUseByAnotherProgram;
  }
  // A crash before this leaves the old file whole under the scratch name.
  RemovePendingScratch();
  return LeftAlone::No;
}
