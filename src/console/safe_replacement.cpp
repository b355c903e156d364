#include "console/safe_replacement.h"

#include <string>

#include "console/record_files.h"
#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/directory_lock.h"
#include "platform/dos_names.h"
#include "platform/file_attributes.h"
#include "platform/file_entries.h"
#include "platform/files.h"

namespace {

[[noreturn]] void Fail(int runError, const CallSite& where) {
  FatalErrorReport(runError, where);
}

// Refused access (75) for what cannot be carried over; the medium's own failures keep theirs.
void Require(FileError error, const CallSite& where) {
  if (error != FileError::None) Fail(OpenRunError(error), where);
}

}  // namespace

// One run per directory. Two runs converting in the same directory would each take the
// other's scratch file for its own; the lock keeps the second one out from the start.
void LockDataDirectory(CallSite where) {
  FileError error = LockDirectory(".");
  if (error == FileError::AccessDenied || error == FileError::NotFound) return;
  if (error == FileError::Locked) SetFailureCause("another run is under way in this directory");
  Require(error, where);
}

bool DataFileReplaceable(int dataFileNumber, CallSite where) {
  return FileHandleWritable(OpenRecordFileEntry(dataFileNumber, where).handle);
}

bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount) {
  return recordCount <= 0 || RecordStart(recordLength, recordCount) < PositionLimit;
}

// The scratch file: fresh, private, and carrying the data file's owner, group and attributes
// before the first record goes in, so a file that could not keep them is refused untouched.
void CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength, int dataFileNumber,
                             CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  CheckOpenArguments(fileNumber, name, recordLength, where);
  // The replacement makes the checks a deletion of the data file makes; a read-only file would
  // be refused there, after all the work.
  if (!DataFileReplaceable(dataFileNumber, where)) {
    SetFailureCause("the file is read-only");
    Fail(RunErrorAccessDenied, where);
  }

  // Under the directory lock, an entry of exactly this name is a leftover of an earlier run
  // (complete or cut short). Removing it never follows a link; the new file is then created
  // exclusively, so nothing slipped in between is opened either.
  std::string path = PathOfDosName(name);
  if (IsOpenPath(path)) Fail(RunErrorFileAlreadyOpen, where);
  FileError removed = RemoveEntry(path);
  if (removed != FileError::None && removed != FileError::NotFound) {
    Fail(OpenRunError(removed), where);
  }
  FileHandle handle = -1;
  Require(CreateExclusiveFile(path, handle), where);
  RememberRecordFile(fileNumber, handle, recordLength, path, where);

  // Owner and group first: until they are the data file's, the scratch file is the runner's
  // own and private. Then the attributes (an ACL sets permission bits of its own) and last the
  // permission bits, which a change of owner would clear. A data file that could not keep them
  // is not converted, and its empty scratch file goes again.
  FileError error = CarryOwnerAndGroup(data.handle, handle);
  if (error == FileError::None) error = CarryExtendedAttributes(data.handle, handle);
  if (error == FileError::None) error = CarryPermissions(data.handle, handle);
  if (error != FileError::None) {
    CloseFile(fileNumber, where);
    RemoveEntry(path);
    Fail(OpenRunError(error), where);
  }
}

// The space of the whole new file, found or refused before the first record is written.
void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordCount <= 0) return;
  // The writes would stop at the position limit; refuse before the first of them.
  if (!RecordsWithinPositionLimit(file.recordLength, recordCount)) {
    Fail(RunErrorBadRecordNumber, where);
  }
  auto bytes =
      static_cast<std::uint64_t>(recordCount) * static_cast<std::uint64_t>(file.recordLength);
  FileError error = ReserveFileSpace(file.handle, bytes);
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

// The complete scratch file takes the data file's place.
void ReplaceFile(int dataFileNumber, int scratchFileNumber, CallSite where) {
  const RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  const RecordFileEntry& scratch = OpenRecordFileEntry(scratchFileNumber, where);

  // Writing the records may have cleared set-id bits; the content then reaches the disk
  // before the name points to it.
  Require(CarryPermissions(data.handle, scratch.handle), where);
  FileError error = SyncFileHandle(scratch.handle);
  if (error != FileError::None) Fail(TransferRunError(error), where);

  // Rename only what this run wrote over what this run read. The data file must be the inode
  // opened, with the size and modification time it had then: records appended, a cut, a newer
  // file saved over the name, a link swapped in, all leave it as it is. The scratch name must
  // still be the file created for it.
  FileIdentity now;
  bool same = FileHandleIdentity(data.handle, now) == FileError::None &&
              SameFileUnchanged(now, data.atOpen) &&
              EntryIdentity(data.path, now) == FileError::None && SameFile(now, data.atOpen) &&
              EntryIdentity(scratch.path, now) == FileError::None && SameFile(now, scratch.atOpen);
  if (!same) {  // a sharing violation
    SetFailureCause("the file was changed by another program during its conversion");
    Fail(RunErrorWriteProtectedOrSharing, where);
  }
  if (!FileHandleWritable(data.handle)) {
    SetFailureCause("the file was made read-only during its conversion");
    Fail(RunErrorAccessDenied, where);
  }

  // One step: the name holds the old file until it holds the new one. Then the directory
  // entry itself is made durable.
  error = RenameEntry(scratch.path, data.path, true);
  if (error != FileError::None) Fail(RenameRunError(error), where);
  error = SyncDirectory(DirectoryOfPath(data.path));
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

void AbandonScratchFile(int scratchFileNumber, CallSite where) {
  const RecordFileEntry& scratch = OpenRecordFileEntry(scratchFileNumber, where);
  const std::string path = scratch.path;
  const FileIdentity created = scratch.atOpen;
  CloseFile(scratchFileNumber, where);
  FileIdentity now;
  if (EntryIdentity(path, now) == FileError::None && SameFile(now, created)) RemoveEntry(path);
}
