#include "console/record_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "platform/dos_names.h"
#include "platform/file_entries.h"
#include "platform/files.h"

namespace {

struct OpenFile {
  bool open = false;
  FileHandle handle = -1;
  int recordLength = 0;
  std::string path;  // the resolved path, to tell which files a delete or rename touches
};

std::array<OpenFile, LargestFileNumber + 1> OpenFiles;  // index 0 is never used

// Record positions are 32-bit unsigned byte offsets.
constexpr std::uint64_t PositionLimit = std::uint64_t{1} << 32;

[[noreturn]] void Fail(int runError, const CallSite& where) {
  FatalErrorReport(runError, where);
}

// Failures of the medium carry their own number whatever the operation.
int DeviceRunError(FileError error) {
  switch (error) {
    case FileError::ReadOnlyMedium:
      return RunErrorWriteProtected;
    case FileError::DeviceFault:
      return RunErrorDeviceFault;
    default:
      return 0;
  }
}

int OpenRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  switch (error) {
    case FileError::NotFound:
    case FileError::PathNotFound:
      return RunErrorPathNotFound;
    case FileError::NoSpace:
      return RunErrorDirectoryFull;
    case FileError::InvalidName:
      return RunErrorBadFileName;
    default:
      return RunErrorAccessDenied;
  }
}

int TransferRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  return error == FileError::NoSpace ? RunErrorDiskFull : RunErrorAccessDenied;
}

int RenameRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  switch (error) {
    case FileError::NotFound:
      return RunErrorFileNotFound;
    case FileError::PathNotFound:
      return RunErrorPathNotFound;
    case FileError::AccessDenied:
    case FileError::AlreadyExists:
      return RunErrorFileExists;
    case FileError::CrossDevice:
      return RunErrorCrossDevice;
    case FileError::InvalidName:
      return RunErrorBadFileName;
    default:
      return RunErrorArgumentOutOfRange;
  }
}

// The path a name denotes: the existing entry regardless of letter case, else the name with
// its last component in upper case.
std::string ResolvePath(const Text& name) {
  std::string path = PathOfDosName(name);
  std::string existing = FindEntryIgnoringCase(path);
  if (!existing.empty()) return existing;
  return JoinPath(DirectoryOfPath(path), UpperCaseAscii(LastComponentOfPath(path)));
}

bool IsOpenPath(const std::string& path) {
  return std::any_of(OpenFiles.begin(), OpenFiles.end(),
                     [&](const OpenFile& file) { return file.open && file.path == path; });
}

bool DirectoryExists(const std::string& path) {
  return InspectEntry(DirectoryOfPath(path)).kind == EntryKind::Directory;
}

// Step 1 of opening: the file number, the name and the record length.
void CheckOpenArguments(int fileNumber, const Text& name, int recordLength, bool wantFree,
                        const CallSite& where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber) Fail(RunErrorBadFileNumber, where);
  if (wantFree && OpenFiles[fileNumber].open) Fail(RunErrorFileAlreadyOpen, where);
  if (name.empty()) Fail(RunErrorBadFileNumber, where);
  if (!IsValidDosPath(name, false)) Fail(RunErrorBadFileName, where);
  if (recordLength < 1 || recordLength > LargestRecordLength) {
    Fail(RunErrorArgumentOutOfRange, where);
  }
}

OpenFile& OpenFileOf(int fileNumber, const CallSite& where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) {
    Fail(RunErrorBadFileNumber, where);
  }
  return OpenFiles[fileNumber];
}

void Remember(int fileNumber, FileHandle handle, int recordLength, const std::string& path) {
  OpenFiles[fileNumber] = OpenFile{true, handle, recordLength, path};
}

// The byte offset of a run of records, checked against the 32-bit position limit.
std::uint64_t RecordsPosition(const OpenFile& file, RecordNumber first, std::int32_t count,
                              const CallSite& where) {
  if (first < 1 || count < 0) Fail(RunErrorBadRecordNumber, where);
  std::uint64_t length = static_cast<std::uint64_t>(file.recordLength);
  std::uint64_t position = static_cast<std::uint64_t>(first - 1) * length;
  std::uint64_t lastStart =
      position + (count > 0 ? static_cast<std::uint64_t>(count - 1) : 0) * length;
  if (lastStart >= PositionLimit) Fail(RunErrorBadRecordNumber, where);
  return position;
}

void ReadAt(const OpenFile& file, std::uint64_t position, char* buffer, std::size_t count,
            const CallSite& where) {
  std::size_t got = 0;
  FileError error = ReadFileAt(file.handle, position, buffer, count, got);
  if (error != FileError::None) Fail(TransferRunError(error), where);
  std::memset(buffer + got, 0, count - got);
}

void WriteAt(const OpenFile& file, std::uint64_t position, const char* buffer, std::size_t count,
             const CallSite& where) {
  FileError error = WriteFileAt(file.handle, position, buffer, count);
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

// Steps 1 to 4 of opening; a missing file is created only when asked.
void OpenNamedFile(int fileNumber, const Text& name, int recordLength, bool createMissing,
                   const CallSite& where) {
  CheckOpenArguments(fileNumber, name, recordLength, true, where);
  std::string path = ResolvePath(name);
  FileHandle handle = -1;
  FileError error = OpenFileHandle(path, FileAccess::ReadWrite, false, handle);
  bool missing = error == FileError::NotFound;
  if (missing) {
    if (!createMissing) Fail(RunErrorFileNotFound, where);
    error = OpenFileHandle(path, FileAccess::ReadWrite, true, handle);
  }
  FileError refusal = error;
  for (FileAccess fallback : {FileAccess::WriteOnly, FileAccess::ReadOnly}) {
    if (error != FileError::AccessDenied && error != FileError::ReadOnlyMedium) break;
    error = OpenFileHandle(path, fallback, false, handle);
  }
  // A file whose creation was refused is still not there for the other ways: the refusal stands.
  if (missing && error == FileError::NotFound) error = refusal;
  // Gone between the attempts.
  if (error == FileError::NotFound && !createMissing) Fail(RunErrorFileNotFound, where);
  if (error != FileError::None) Fail(OpenRunError(error), where);
  Remember(fileNumber, handle, recordLength, path);
}

}  // namespace

void OpenRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  OpenNamedFile(fileNumber, name, recordLength, true, where);
}

void OpenExistingRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  OpenNamedFile(fileNumber, name, recordLength, false, where);
}

void CreateRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  OpenRecordFile(fileNumber, name, recordLength, where);
  FileError error = TruncateFileHandle(OpenFiles[fileNumber].handle);
  if (error != FileError::None) Fail(OpenRunError(error), where);
}

void CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  CheckOpenArguments(fileNumber, name, recordLength, true, where);
  std::string path = PathOfDosName(name);
  if (!DirectoryExists(path)) Fail(RunErrorPathNotFound, where);
  for (const std::string& existing : FindAllEntriesIgnoringCase(path)) {
    if (IsOpenPath(existing)) Fail(RunErrorFileAlreadyOpen, where);
    EntryInfo entry = InspectEntry(existing);
    if (entry.kind == EntryKind::Regular && !entry.writable) Fail(RunErrorAccessDenied, where);
    FileError error = RemoveEntry(existing);
    if (error != FileError::None && error != FileError::NotFound) {
      Fail(OpenRunError(error), where);
    }
  }
  std::string fresh = ResolvePath(name);  // nothing matches now: the upper-case name
  FileHandle handle = -1;
  FileError error = CreateExclusiveFile(fresh, handle);
  if (error != FileError::None) Fail(OpenRunError(error), where);
  Remember(fileNumber, handle, recordLength, fresh);
}

std::int64_t FileLength(int fileNumber, CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  std::int64_t size = 0;
  FileError error = FileHandleSize(file.handle, size);
  if (error != FileError::None) Fail(TransferRunError(error), where);
  return size;
}

void ReadRecord(int fileNumber, RecordNumber record, char* buffer, int count, CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  if (count < 0 || count > file.recordLength) Fail(RunErrorCountTooLarge, where);
  std::uint64_t position = RecordsPosition(file, record, 1, where);
  ReadAt(file, position, buffer, static_cast<std::size_t>(count), where);
}

void WriteRecord(int fileNumber, RecordNumber record, const char* buffer, int count,
                 CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  if (count < 0 || count > file.recordLength) Fail(RunErrorCountTooLarge, where);
  std::uint64_t position = RecordsPosition(file, record, 1, where);
  WriteAt(file, position, buffer, static_cast<std::size_t>(count), where);
}

void ReadRecords(int fileNumber, RecordNumber firstRecord, char* buffer, std::int32_t recordCount,
                 CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  std::uint64_t position = RecordsPosition(file, firstRecord, recordCount, where);
  std::size_t bytes = static_cast<std::size_t>(recordCount) * file.recordLength;
  ReadAt(file, position, buffer, bytes, where);
}

void WriteRecords(int fileNumber, RecordNumber firstRecord, const char* buffer,
                  std::int32_t recordCount, CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  std::uint64_t position = RecordsPosition(file, firstRecord, recordCount, where);
  std::size_t bytes = static_cast<std::size_t>(recordCount) * file.recordLength;
  WriteAt(file, position, buffer, bytes, where);
}

void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  if (recordCount <= 0) return;
  auto bytes =
      static_cast<std::uint64_t>(recordCount) * static_cast<std::uint64_t>(file.recordLength);
  FileError error = ReserveFileSpace(file.handle, bytes);
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

void CopyFileAttributes(int fromFileNumber, int toFileNumber, CallSite where) {
  const OpenFile& from = OpenFileOf(fromFileNumber, where);
  const OpenFile& to = OpenFileOf(toFileNumber, where);
  if (!FileHandleWritable(from.handle)) return;
  FileError error = CopyOwnerAndPermissions(from.handle, to.handle);
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

void SyncFile(int fileNumber, CallSite where) {
  const OpenFile& file = OpenFileOf(fileNumber, where);
  FileError error = SyncFileHandle(file.handle);
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

void CloseFile(int fileNumber, CallSite where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) return;
  FileHandle handle = OpenFiles[fileNumber].handle;
  OpenFiles[fileNumber] = OpenFile{};
  FileError error = CloseFileHandle(handle);
  // A close can report the last write's failure (a full disk, a lost medium).
  if (error == FileError::NoSpace || error == FileError::DeviceFault) {
    Fail(TransferRunError(error), where);
  }
}

void DeleteFile(const Text& name, CallSite where) {
  if (!IsValidDosPath(name, true)) Fail(RunErrorBadFileName, where);
  std::string path = PathOfDosName(name);
  std::string directory = DirectoryOfPath(path);
  std::string pattern = LastComponentOfPath(path);
  std::vector<std::string> entries;
  if (ListDirectory(directory, entries) != FileError::None) Fail(RunErrorFileNotFound, where);
  bool matched = false;
  for (const std::string& entry : entries) {
    if (entry[0] == '.' || !MatchesDosPattern(pattern, entry)) continue;
    std::string entryPath = JoinPath(directory, entry);
    EntryInfo info = InspectEntry(entryPath);
    if (info.kind != EntryKind::Regular) continue;
    matched = true;
    if (IsOpenPath(entryPath)) Fail(RunErrorFileAlreadyOpen, where);
    if (!info.writable) Fail(RunErrorAccessDenied, where);
    FileError error = RemoveEntry(entryPath);
    if (error == FileError::None) continue;
    if (int device = DeviceRunError(error)) Fail(device, where);
    Fail(error == FileError::AccessDenied ? RunErrorAccessDenied : RunErrorFileNotFound, where);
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

void ReplaceFile(const Text& scratchName, const Text& targetName, CallSite where) {
  if (!IsValidDosPath(scratchName, false) || !IsValidDosPath(targetName, false)) {
    Fail(RunErrorBadFileName, where);
  }
  std::string scratchPath = ResolvePath(scratchName);
  std::string targetPath = ResolvePath(targetName);
  if (InspectEntry(scratchPath).kind != EntryKind::Regular) Fail(RunErrorFileNotFound, where);
  // The checks a deletion of the target makes, before anything changes.
  EntryInfo target = InspectEntry(targetPath);
  if (target.kind != EntryKind::Regular && target.kind != EntryKind::Link) {
    Fail(RunErrorFileNotFound, where);
  }
  if (IsOpenPath(targetPath) || IsOpenPath(scratchPath)) Fail(RunErrorFileAlreadyOpen, where);
  if (target.kind == EntryKind::Regular && !target.writable) Fail(RunErrorAccessDenied, where);
  FileError error = RenameEntry(scratchPath, targetPath, true);
  if (error != FileError::None) Fail(RenameRunError(error), where);
  error = SyncDirectory(DirectoryOfPath(targetPath));
  if (error != FileError::None) Fail(TransferRunError(error), where);
}

void CloseAllFiles() {
  for (OpenFile& file : OpenFiles) {
    if (!file.open) continue;
    CloseFileHandle(file.handle);
    file = OpenFile{};
  }
}
