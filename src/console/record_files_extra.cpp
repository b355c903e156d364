/*
 * Opens, reads, writes, deletes and renames files given by DOS names, ending the run at the first
 * failure instead of returning an error. Opening enters the handle in the table of open files, and
 * the record transfers find it there by file number, so a number must be opened before it is used.
 * Deleting and renaming work on paths but consult the same table, to refuse a file that is still
 * open.
 */
#include "console/record_files_extra.h"

#include <string>
#include <vector>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/dos_names.h"
#include "platform/file_entries.h"
#include "platform/files.h"

namespace {

// The checks below have no return after a failure: they rely on this not coming back.
[[noreturn]] void Fail(int runError, const CallSite& where) {
  FatalErrorReport(runError, where);
}

// Looks at the directory that holds path, not at path itself, which may be missing.
bool DirectoryExists(const std::string& path) {
  return InspectEntry(DirectoryOfPath(path)).kind == EntryKind::Directory;
}

}  // namespace

void OpenRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  CheckOpenArguments(fileNumber, name, recordLength, where);
  std::string path = ResolvePath(name);
  FileHandle handle = -1;
  FileError error = OpenFileHandle(path, FileAccess::ReadWrite, false, handle);
  bool missing = error == FileError::NotFound;
  if (missing) error = OpenFileHandle(path, FileAccess::ReadWrite, true, handle);
  // Kept because the fallbacks overwrite error: when creation gives AccessDenied, the write-only
  // try then gives NotFound, which would be reported as a missing path.
  FileError refusal = error;
  for (FileAccess fallback : {FileAccess::WriteOnly, FileAccess::ReadOnly}) {
    if (error != FileError::AccessDenied && error != FileError::ReadOnlyMedium) break;
    error = OpenFileHandle(path, fallback, false, handle);
  }
  // A file whose creation was refused is still not there for the other ways: the refusal stands.
  if (missing && error == FileError::NotFound) error = refusal;
  if (error != FileError::None) Fail(OpenRunError(error), where);
  RememberRecordFile(fileNumber, handle, recordLength, path, where);
}

void CreateRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  OpenRecordFile(fileNumber, name, recordLength, where);
  RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  FileError error = TruncateFileHandle(file.handle);
  if (error != FileError::None) Fail(OpenRunError(error), where);
  // ReadBytesAt measures a short read against the size at opening. Were an old size of 1000 kept,
  // reading the emptied file at byte 0 would return RunErrorWriteProtectedOrSharing instead of
  // zeros.
  file.atOpen.size = 0;
}

void ReadRecord(int fileNumber, RecordNumber record, char* buffer, int count, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (count < 0 || count > file.recordLength) Fail(RunErrorCountTooLarge, where);
  std::uint64_t position = RecordsPosition(file, record, 1, where);
  ReadRecordBytes(file, position, buffer, static_cast<std::size_t>(count), where);
}

void WriteRecord(int fileNumber, RecordNumber record, const char* buffer, int count,
                 CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  // Must come before the cast to size_t below, which would turn a negative count into a huge one.
  if (count < 0 || count > file.recordLength) Fail(RunErrorCountTooLarge, where);
  std::uint64_t position = RecordsPosition(file, record, 1, where);
  WriteRecordBytes(file, position, buffer, static_cast<std::size_t>(count), where);
}

void DeleteFile(const Text& name, CallSite where) {
  if (!IsValidDosPath(name, true)) Fail(RunErrorBadFileName, where);
  std::string path = PathOfDosName(name);
  std::string directory = DirectoryOfPath(path);
  std::string pattern = LastComponentOfPath(path);
  std::vector<std::string> entries;
  if (ListDirectory(directory, entries) != FileError::None) Fail(RunErrorFileNotFound, where);
  bool matched = false;
  // Files go one by one and nothing is undone: if A, B and C match in that order and B is open, A
  // is already deleted when the run ends, and C stays.
  for (const std::string& entry : entries) {
    if (entry[0] == '.' || !MatchesDosPattern(pattern, entry)) continue;
    std::string entryPath = JoinPath(directory, entry);
    EntryInfo info = InspectEntry(entryPath);
    if (info.kind != EntryKind::Regular) continue;
    matched = true;
    if (IsOpenPath(entryPath)) Fail(RunErrorFileAlreadyOpen, where);
    // On Unix-like systems removal depends on the directory's permissions, so a write-protected
    // file has to be refused here.
    if (!info.writable) Fail(RunErrorAccessDenied, where);
    FileError error = RemoveEntry(entryPath);
    if (error != FileError::None) Fail(DeleteRunError(error), where);
  }
  if (!matched) Fail(RunErrorFileNotFound, where);
}

void RenameFile(const Text& oldName, const Text& newName, CallSite where) {
  if (!IsValidDosPath(oldName, false) || !IsValidDosPath(newName, false)) {
    Fail(RunErrorBadFileName, where);
  }
  std::string oldPath = ResolvePath(oldName);
  std::string newPath = ResolvePath(newName);
  if (!DirectoryExists(oldPath) || !DirectoryExists(newPath)) Fail(RunErrorPathNotFound, where);
  if (InspectEntry(oldPath).kind == EntryKind::Missing) Fail(RunErrorFileNotFound, where);
  // Comes before the case-only branch, so even a respelling is refused while the file is open: its
  // table entry holds the path as text.
  if (IsOpenPath(oldPath) || IsOpenPath(newPath)) Fail(RunErrorFileAlreadyOpen, where);
  if (newPath == oldPath) {
    // Only the letter case changes: the same entry under its new spelling.
    newPath = PathOfDosName(newName);
    if (newPath == oldPath) return;
  } else if (InspectEntry(newPath).kind != EntryKind::Missing) {
    Fail(RunErrorFileExists, where);
  }
  FileError error = RenameEntry(oldPath, newPath, false);
  if (error != FileError::None) Fail(RenameRunError(error), where);
}
