#include "replacement/run_lock.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/record_files_errors.h"
#include "console/run_error.h"
#include "console/run_names.h"
#include "console/stderr_words.h"
#include "platform/directory_lock.h"
#include "platform/dos_names.h"
#include "platform/file_entries.h"
#include "platform/file_openers.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "replacement/held_signals.h"

namespace {

// The lock file of the run under way: open, locked, and removed at the end.
const Text RunLockName = "VUZ.LCK";
FileHandle RunLock = -1;
std::string RunLockPath;
FileIdentity RunLockFile;  // the file RunLock is open on, as its taking found it

// The note of a scratch name: the name, blank-filled to 12 characters, and a line end. Always
// of the same length, so that a new note is written over the old one in one write.
constexpr std::size_t NoteLength = 13;
std::string NotedName;  // what this run's lock file notes now

std::string NoteOf(const std::string& name) {
  std::string note = name;
  note.resize(NoteLength - 1, ' ');
  return note + "\n";
}

// The name a lock file's note holds, or "" when it holds no note.
std::string ReadNote(FileHandle handle) {
  char bytes[NoteLength];
  std::size_t got = 0;
  if (ReadFileAt(handle, 0, bytes, NoteLength, got) != FileError::None || got != NoteLength ||
      bytes[NoteLength - 1] != '\n') {
    return "";
  }
  std::string name(bytes, NoteLength - 1);
  name.erase(name.find_last_not_of(' ') + 1);
  const bool plain = name.find_first_of("/\\ ") == std::string::npos;
  return plain && IsValidDosPath(name, false) ? name : "";
}

// The note in the lock file of that name, or "" when none.
std::string NoteOfLockFile(const std::string& name) {
  FileHandle handle = -1;
  if (OpenOrdinaryFileForReading(name, handle) != FileError::None) return "";
  std::string noted = ReadNote(handle);
  CloseFileHandle(handle);
  return noted;
}

// A lock file is private to its user, as a run creates it, and empty or holding a note.
bool IsRunLockFile(const std::string& name, const std::vector<std::string>& spelt) {
  EntryInfo entry;
  if (!RunnersOwnEntry(name, spelt, entry) || !entry.privateMode) return false;
  return entry.size == 0 ||
         (entry.size == static_cast<std::int64_t>(NoteLength) && !NoteOfLockFile(name).empty());
}

// The note found in the lock file this run took, left by the run that was cut short.
std::string TakenNote;

// Whether the name still leads to the file of that identity (an open handle's stays its own).
bool NameLeadsToFile(const std::string& name, const FileIdentity& file) {
  FileIdentity named;
  return EntryIdentity(name, named) == FileError::None && SameFile(file, named);
}

// Whether the name still leads to the open file.
bool NameLeadsTo(const std::string& name, FileHandle handle) {
  FileIdentity opened;
  return FileHandleIdentity(handle, opened) == FileError::None && NameLeadsToFile(name, opened);
}

// At the end, however the program ends short of a kill: the lock file goes while it is still
// held, so no other run can have taken it meanwhile.
void RemoveRunLock() {
  ForgetKeptDirectory();
  TakeSequenceNamesFromListing(false);
  if (RunLock < 0) return;
  RemoveOnEndingSignal(RemovedOnEnd::LockFile, nullptr, 0, 0);
  if (NameLeadsToFile(RunLockPath, RunLockFile)) RemoveEntry(RunLockPath);
  CloseFileHandle(RunLock);
  RunLock = -1;
}

// The lock file is registered for removal once it is taken: by an ending signal while the name
// still leads to it, and by the end of the program. The end's step comes after the steps
// registered when the program started (the scratch file's among them), so the scratch file is
// removed while the lock is still held.
void RemoveLockAtTheEnd() {
  RemoveOnEndingSignal(RemovedOnEnd::LockFile, RunLockPath.c_str(), RunLockFile.device,
                       RunLockFile.inode);
  static const bool registered = RegisterEndStep(EndStage::CloseFiles, RemoveRunLock);
  (void)registered;
}

// Whether a run other than this one holds a lock file of this user's here, whatever its number.
bool OtherRunsLockHeld() {
  const std::vector<std::string> spelt = SequenceNamesHere(RunLockName);
  for (const std::string& name : spelt) {
    if (!IsRunLockFile(name, spelt) || (RunLock >= 0 && NameLeadsToFile(name, RunLockFile))) {
      continue;
    }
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
  // The directory is listed only when an entry holds a name of the sequence: only such an
  // entry needs the listing to be told for one of this user's runs.
  std::vector<std::string> spelt;
  bool listed = false;
  int tries = 0;
  for (int number = 0; number <= LastNumberedName; ++number) {
    const std::string name = NumberedName(RunLockName, number);
    FileHandle handle = -1;
    bool created = false;
    const bool missing = InspectEntry(name).kind == EntryKind::Missing;
    if (!missing && !listed) {
      spelt = SequenceNamesHere(RunLockName);
      listed = true;
    }
    if (missing) {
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
    FileIdentity opened;
    if (locked == FileError::None &&
        (FileHandleIdentity(handle, opened) != FileError::None || !NameLeadsToFile(name, opened))) {
      locked = FileError::AlreadyExists;
    }
    if (locked == FileError::None) {
      RunLock = handle;
      RunLockPath = name;
      RunLockFile = opened;
      TakenNote = created ? "" : ReadNote(handle);
      NotedName = TakenNote;
      RemoveLockAtTheEnd();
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
      listed = false;
      --number;
    }
  }
  // Every name of the sequence is taken by entries this user's runs did not make.
  SetFailureCause(NoFreeLockName);
  FailHeld(RunErrorDirectoryFull, where);
}

}  // namespace

// The lock is a file of the run's own: a lock on the directory itself could be taken by anyone
// who may read the directory, and held to stop every run.
namespace {

[[noreturn]] void EndAsAnotherRunIsHere(const CallSite& where) {
  SetFailureCause(AnotherRunWorksHere);
  FatalErrorReport(RunErrorWriteProtectedOrSharing, where);
}

}  // namespace

void TakeDataDirectoryLock(CallSite where) {
  FileError taken;
  {
    EndingSignalsHeld held;
    taken = TakeRunLock(where);
  }
  if (taken == FileError::Locked) EndAsAnotherRunIsHere(where);
  // The run's directory is the current one, and stays it while the lock is held: its entries'
  // syncs, one after each file's replacement, go through one handle.
  KeepDirectoryOpen(".");
}

void EndIfAnotherRunHere(CallSite where) {
  // Another run may hold a lock file of another number (it was started while an entry the
  // runs did not make held this one's name): once this run holds its own, any other run that
  // holds one is seen here, and one of the two stops.
  if (OtherRunsLockHeld()) EndAsAnotherRunIsHere(where);
}

void UnlockDataDirectory() {
  RemoveRunLock();
}

bool RunLockNameFree() {
  const std::vector<std::string> spelt = SequenceNamesHere(RunLockName);
  for (int number = 0; number <= LastNumberedName; ++number) {
    const std::string name = NumberedName(RunLockName, number);
    if (InspectEntry(name).kind == EntryKind::Missing || IsRunLockFile(name, spelt)) return true;
  }
  return false;
}

bool AnotherRunUnderWay() {
  return OtherRunsLockHeld();
}

void NoteScratchName(const std::string& name) {
  if (RunLock < 0 || name == NotedName) return;
  const std::string note = NoteOf(name);
  // A note that cannot be written leaves what the scratch file becomes to be kept, not removed.
  NotedName = WriteFileAt(RunLock, 0, note.data(), note.size()) == FileError::None ? name : "";
}

bool ScratchNameNoted(const std::string& name) {
  return RunLock >= 0 && !name.empty() && name == NotedName;
}

std::vector<std::string> ScratchNamesOfCutShortRuns() {
  std::vector<std::string> noted;
  if (!TakenNote.empty()) noted.push_back(TakenNote);
  const std::vector<std::string> spelt = SequenceNamesHere(RunLockName);
  for (const std::string& name : spelt) {
    if (!IsRunLockFile(name, spelt) || (RunLock >= 0 && NameLeadsToFile(name, RunLockFile))) {
      continue;
    }
    FileHandle handle = -1;
    if (OpenOrdinaryFileForReading(name, handle) != FileError::None) continue;
    const std::string note = FileHandleLockedElsewhere(handle) ? "" : ReadNote(handle);
    CloseFileHandle(handle);
    if (!note.empty()) noted.push_back(note);
  }
  return noted;
}
