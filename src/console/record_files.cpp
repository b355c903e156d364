#include "console/record_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/dos_names.h"
#include "platform/file_cache_hints.h"
#include "platform/file_entries.h"
#include "platform/file_openers.h"
#include "platform/files.h"

namespace {

std::array<RecordFileEntry, LargestFileNumber + 1> OpenFiles;  // index 0 is never used

}  // namespace

// The table.

RecordFileEntry& OpenRecordFileEntry(int fileNumber, const CallSite& where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) {
    FatalErrorReport(RunErrorBadFileNumber, where);
  }
  return OpenFiles[fileNumber];
}

const RecordFileEntry* OpenRecordFileEntryIfAny(int fileNumber) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) {
    return nullptr;
  }
  return &OpenFiles[fileNumber];
}

void RememberRecordFile(int fileNumber, FileHandle handle, int recordLength,
                        const std::string& path, const CallSite& where) {
  FileIdentity atOpen;
  FileError error = FileHandleIdentity(handle, atOpen);
  if (error != FileError::None) {
    CloseFileHandle(handle);
    FatalErrorReport(OpenRunError(error), where);
  }
  OpenFiles[fileNumber] = RecordFileEntry{true, handle, recordLength, path, atOpen};
}

namespace {

// The entry of a file whose identity its opening took.
void RememberOpenedRecordFile(int fileNumber, FileHandle handle, int recordLength,
                              const std::string& path, const FileIdentity& atOpen) {
  OpenFiles[fileNumber] = RecordFileEntry{true, handle, recordLength, path, atOpen};
}

}  // namespace

bool IsOpenPath(const std::string& path) {
  return std::any_of(OpenFiles.begin(), OpenFiles.end(),
                     [&](const RecordFileEntry& file) { return file.open && file.path == path; });
}

void CheckOpenArguments(int fileNumber, const Text& name, int recordLength, const CallSite& where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber) {
    FatalErrorReport(RunErrorBadFileNumber, where);
  }
  if (OpenFiles[fileNumber].open) FatalErrorReport(RunErrorFileAlreadyOpen, where);
  if (name.empty()) FatalErrorReport(RunErrorBadFileNumber, where);
  if (!IsValidDosPath(name, false)) FatalErrorReport(RunErrorBadFileName, where);
  if (recordLength < 1 || recordLength > LargestRecordLength) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
}

// Positioned transfers.

namespace {

// The checks and transfers below give back the RunError number of a failure (0 for none); the
// operations end the run with it, the workers' transfers return it.

int CheckRecordsPosition(const RecordFileEntry& file, RecordNumber first, std::int32_t count,
                         std::uint64_t& position) {
  if (first < 1 || count < 0) return RunErrorBadRecordNumber;
  std::int64_t last = std::int64_t{first} + (count > 0 ? count - 1 : 0);
  if (RecordStart(file.recordLength, last) >= PositionLimit) return RunErrorBadRecordNumber;
  position = RecordStart(file.recordLength, first);
  return 0;
}

int ReadBytesAt(const RecordFileEntry& file, std::uint64_t position, char* buffer,
                std::size_t count) {
  std::size_t got = 0;
  FileError error = ReadFileAt(file.handle, position, buffer, count, got);
  if (error != FileError::None) return TransferRunError(error);
  // The bytes the file held at this position when it was opened.
  auto lengthAtOpen = static_cast<std::uint64_t>(file.atOpen.size);
  std::uint64_t there = position >= lengthAtOpen ? 0 : lengthAtOpen - position;
  if (got < std::min<std::uint64_t>(count, there)) return RunErrorWriteProtectedOrSharing;
  std::memset(buffer + got, 0, count - got);
  return 0;
}

int WriteBytesAt(const RecordFileEntry& file, std::uint64_t position, const char* buffer,
                 std::size_t count) {
  FileError error = WriteFileAt(file.handle, position, buffer, count);
  return error == FileError::None ? 0 : TransferRunError(error);
}

// The open entry and byte range of a run of records, for the workers' reading;
// runError is 0 when the file number and the range are good.
struct RecordsTransfer {
  int runError = 0;
  const RecordFileEntry* file = nullptr;
  std::uint64_t position = 0;
  std::size_t bytes = 0;
};

RecordsTransfer CheckRecordsTransfer(int fileNumber, RecordNumber first, std::int32_t count) {
  RecordsTransfer transfer;
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) {
    transfer.runError = RunErrorBadFileNumber;
    return transfer;
  }
  transfer.file = &OpenFiles[fileNumber];
  transfer.bytes =
      static_cast<std::size_t>(count) * static_cast<std::size_t>(transfer.file->recordLength);
  transfer.runError = CheckRecordsPosition(*transfer.file, first, count, transfer.position);
  return transfer;
}

}  // namespace

// The operations.

namespace {

// The path a name denotes: the existing entry regardless of letter case, else the name with
// its last component in upper case.
std::string ResolvePath(const Text& name) {
  std::string path = PathOfDosName(name);
  std::string existing = FindEntryIgnoringCase(path);
  if (!existing.empty()) return existing;
  return JoinPath(DirectoryOfPath(path), UpperCaseAscii(LastComponentOfPath(path)));
}

}  // namespace

namespace {

OpenRefusal RefusalOf(FileError error) {
  switch (error) {
    case FileError::None:
      return OpenRefusal::None;
    case FileError::NotFound:
      return OpenRefusal::Gone;
    case FileError::AccessDenied:
    case FileError::NotAFile:
      return OpenRefusal::Refused;
    // An opening that would wait for another program's lease to be given up: the opening
    // never waits, and the lease's holder has been told to give it back.
    case FileError::Locked:
      return OpenRefusal::HeldElsewhere;
    default:
      return OpenRefusal::Other;
  }
}

// A data file opened ahead of its turn (OpenRecordFilesAhead): the path it was opened by, its
// handle, watched from just after the opening, and the file it is.
struct FileAhead {
  std::string path;
  FileHandle handle = -1;
  FileIdentity identity;
};
std::vector<FileAhead> FilesAhead;

// How many files may be open ahead at once: at most half the descriptors left when the run has
// kept 64 for itself.
std::size_t FilesAheadAllowed() {
  const long limit = OpenDescriptorLimit();
  if (limit < 0) return LargestFilesAhead;
  const long spare = (limit - 64) / 2;
  return spare <= 0 ? 0 : std::min(LargestFilesAhead, static_cast<std::size_t>(spare));
}

bool FileOpenAhead(const FileIdentity& file) {
  return std::any_of(FilesAhead.begin(), FilesAhead.end(),
                     [&](const FileAhead& ahead) { return SameFile(ahead.identity, file); });
}

bool PathOpenAhead(const std::string& path) {
  return std::any_of(FilesAhead.begin(), FilesAhead.end(),
                     [&](const FileAhead& ahead) { return ahead.path == path; });
}

void CloseFileAhead(const FileAhead& file) {
  EndOpeningWatchOn(file.handle);
  CloseFileHandle(file.handle);
}

// The file opened ahead by `path`, taken out of the files ahead: true, with its handle and its
// identity now, when the name still holds that very file: the handle is then what an opening of
// the name now would give, and its watch tells whether anyone opened it since (the look asks
// UnheldSinceWatchBegan). Else it is closed, and false.
bool TakeFileOpenedAhead(const std::string& path, FileHandle& handle, FileIdentity& atOpen) {
  const auto found = std::find_if(FilesAhead.begin(), FilesAhead.end(),
                                  [&](const FileAhead& ahead) { return ahead.path == path; });
  if (found == FilesAhead.end()) return false;
  const FileAhead file = *found;
  FilesAhead.erase(found);
  FileIdentity named;
  if (EntryIdentity(path, named) == FileError::None && SameFile(named, file.identity) &&
      FileHandleIdentity(file.handle, atOpen) == FileError::None) {
    handle = file.handle;
    return true;
  }
  CloseFileAhead(file);
  return false;
}

}  // namespace

std::size_t OpenRecordFilesAhead(const std::vector<Text>& names) {
  const std::size_t allowed = FilesAheadAllowed();
  std::size_t opened = 0;
  std::size_t taken = 0;
  for (const Text& name : names) {
    if (FilesAhead.size() >= allowed) break;
    ++taken;
    const std::string path = ResolvePath(name);
    if (IsOpenPath(path) || PathOpenAhead(path)) continue;
    // Another name of a file open ahead is not opened: the opening would count on that file's
    // watch as another program's.
    FileIdentity named;
    if (EntryIdentity(path, named) != FileError::None || FileOpenAhead(named)) continue;
    FileAhead file{path, -1, FileIdentity{}};
    if (OpenOrdinaryFileForReading(path, file.handle, &file.identity) != FileError::None) {
      continue;  // left to its turn
    }
    if (FileOpenAhead(file.identity)) {
      CloseFileHandle(file.handle);
      continue;
    }
    if (!BeginOpeningWatch(file.handle)) {  // no more watches to be had
      CloseFileHandle(file.handle);
      --taken;
      break;
    }
    FilesAhead.push_back(file);
    ++opened;
  }
  // After every watch began: whoever holds one of the files now held it from before its watch.
  if (opened > 0) LookAtWatchedFiles();
  return taken;
}

void CloseRecordFilesAhead() {
  for (const FileAhead& file : FilesAhead) CloseFileAhead(file);
  FilesAhead.clear();
}

int TryOpenExistingRecordFile(int fileNumber, const Text& name, int recordLength, OpenRefusal& why,
                              CallSite where) {
  CheckOpenArguments(fileNumber, name, recordLength, where);
  // The name as it is spelt first: only when no entry is spelt so is the directory searched
  // for one of another letter case (ResolvePath), so that an existing entry costs no look of
  // its own before its opening.
  std::string path = PathOfDosName(name);
  FileHandle handle = -1;
  FileIdentity atOpen;
  FileError error = FileError::NotFound;
  for (int attempt = 0; attempt < 2 && error == FileError::NotFound; ++attempt) {
    if (attempt == 1) path = ResolvePath(name);
    if (TakeFileOpenedAhead(path, handle, atOpen)) {
      why = OpenRefusal::None;
      RememberOpenedRecordFile(fileNumber, handle, recordLength, path, atOpen);
      return 0;
    }
    error = OpenOrdinaryFileForReading(path, handle, &atOpen);
  }
  why = RefusalOf(error);
  if (error == FileError::NotFound) return RunErrorFileNotFound;
  if (error != FileError::None) return OpenRunError(error);
  RememberOpenedRecordFile(fileNumber, handle, recordLength, path, atOpen);
  return 0;
}

int TryOpenExistingRecordFile(int fileNumber, const Text& name, int recordLength, CallSite where) {
  OpenRefusal why = OpenRefusal::None;
  return TryOpenExistingRecordFile(fileNumber, name, recordLength, why, where);
}

int TryOpenPassedOverEntry(int fileNumber, const Text& name, int recordLength, CallSite where) {
  // The file number and the record length as for every opening; the name is the entry's own,
  // as the directory holds it, whether or not a DOS name.
  CheckOpenArguments(fileNumber, "ENTRY", recordLength, where);
  FileHandle handle = -1;
  FileIdentity atOpen;
  FileError error = OpenOrdinaryFileFollowingLinks(name, handle, &atOpen);
  if (error == FileError::NotFound) return RunErrorFileNotFound;
  if (error != FileError::None) return OpenRunError(error);
  RememberOpenedRecordFile(fileNumber, handle, recordLength, name, atOpen);
  return 0;
}

namespace {

// The checks of a second opening of otherFileNumber's file under fileNumber; its entry.
const RecordFileEntry& CheckSecondOpening(int fileNumber, int otherFileNumber, int recordLength,
                                          const CallSite& where) {
  const RecordFileEntry& other = OpenRecordFileEntry(otherFileNumber, where);
  if (fileNumber < 1 || fileNumber > LargestFileNumber) {
    FatalErrorReport(RunErrorBadFileNumber, where);
  }
  if (OpenFiles[fileNumber].open) FatalErrorReport(RunErrorFileAlreadyOpen, where);
  if (recordLength < 1 || recordLength > LargestRecordLength) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
  return other;
}

}  // namespace

void ViewRecordFile(int fileNumber, int otherFileNumber, int recordLength, CallSite where) {
  const RecordFileEntry& other =
      CheckSecondOpening(fileNumber, otherFileNumber, recordLength, where);
  RememberOpenedRecordFile(fileNumber, other.handle, recordLength, other.path, other.atOpen);
  OpenFiles[fileNumber].view = true;
}

void DuplicateRecordFile(int fileNumber, int otherFileNumber, int recordLength, CallSite where) {
  const RecordFileEntry& other =
      CheckSecondOpening(fileNumber, otherFileNumber, recordLength, where);
  FileHandle copy = -1;
  FileError error = DuplicateFileHandle(other.handle, copy);
  if (error != FileError::None) FatalErrorReport(OpenRunError(error), where);
  // The same open file: its identity at the opening is the other number's.
  const std::string path = other.path;
  const FileIdentity atOpen = other.atOpen;
  RememberOpenedRecordFile(fileNumber, copy, recordLength, path, atOpen);
}

std::int64_t FileLength(int fileNumber, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  std::int64_t size = 0;
  FileError error = FileHandleSize(file.handle, size);
  if (error != FileError::None) FatalErrorReport(TransferRunError(error), where);
  return size;
}

void ReadRecords(int fileNumber, RecordNumber firstRecord, char* buffer, std::int32_t recordCount,
                 CallSite where) {
  OpenRecordFileEntry(fileNumber, where);
  if (int error = ReadRecordsOrError(fileNumber, firstRecord, buffer, recordCount)) {
    FatalErrorReport(error, where);
  }
}

void CloseFile(int fileNumber, CallSite where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) return;
  FileHandle handle = OpenFiles[fileNumber].handle;
  const bool view = OpenFiles[fileNumber].view;
  OpenFiles[fileNumber] = RecordFileEntry{};
  if (view) return;  // the handle is the viewed number's
  // Its views go with it: their handle is closed now.
  for (RecordFileEntry& file : OpenFiles) {
    if (file.open && file.view && file.handle == handle) file = RecordFileEntry{};
  }
  EndOpeningWatchOn(handle);
  FileError error = CloseFileHandle(handle);
  // A close can report the last write's failure (a full disk, a lost medium).
  if (error == FileError::NoSpace || error == FileError::DeviceFault) {
    FatalErrorReport(TransferRunError(error), where);
  }
}

void CloseAllFiles() {
  for (RecordFileEntry& file : OpenFiles) {
    if (!file.open) continue;
    if (!file.view) CloseFileHandle(file.handle);
    file = RecordFileEntry{};
  }
  CloseRecordFilesAhead();
  EndOpeningWatch();
}

int ReadRecordsOrError(int fileNumber, RecordNumber firstRecord, char* buffer,
                       std::int32_t recordCount) {
  const RecordsTransfer t = CheckRecordsTransfer(fileNumber, firstRecord, recordCount);
  return t.runError != 0 ? t.runError : ReadBytesAt(*t.file, t.position, buffer, t.bytes);
}

namespace {

// The open entry of a byte transfer, or nullptr with its RunError.
const RecordFileEntry* CheckBytesTransfer(int fileNumber, std::uint64_t position, int& runError) {
  runError = 0;
  if (fileNumber < 1 || fileNumber > LargestFileNumber || !OpenFiles[fileNumber].open) {
    runError = RunErrorBadFileNumber;
    return nullptr;
  }
  if (position >= PositionLimit) {
    runError = RunErrorBadRecordNumber;
    return nullptr;
  }
  return &OpenFiles[fileNumber];
}

}  // namespace

int ReadBytesOrError(int fileNumber, std::uint64_t position, char* buffer, std::size_t bytes) {
  int runError = 0;
  const RecordFileEntry* file = CheckBytesTransfer(fileNumber, position, runError);
  return file == nullptr ? runError : ReadBytesAt(*file, position, buffer, bytes);
}

int WriteBytesOrError(int fileNumber, std::uint64_t position, const char* buffer,
                      std::size_t bytes) {
  int runError = 0;
  const RecordFileEntry* file = CheckBytesTransfer(fileNumber, position, runError);
  return file == nullptr ? runError : WriteBytesAt(*file, position, buffer, bytes);
}

void StartBytesWriteback(int fileNumber, std::uint64_t position, std::uint64_t bytes) {
  int runError = 0;
  const RecordFileEntry* file = CheckBytesTransfer(fileNumber, position, runError);
  if (file != nullptr) StartWriteback(file->handle, position, bytes);
}

void ForgetBytesRead(int fileNumber, std::uint64_t position, std::uint64_t bytes) {
  int runError = 0;
  const RecordFileEntry* file = CheckBytesTransfer(fileNumber, position, runError);
  if (file != nullptr) DropCachedRange(file->handle, position, bytes);
}

// Every end of the program closes the files still open.
[[maybe_unused]] const bool ClosingAtTheEnd = RegisterEndStep(EndStage::CloseFiles, CloseAllFiles);
