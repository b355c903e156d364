#include "console/record_files.h"

#include <string>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/dos_names.h"
#include "platform/file_entries.h"
#include "platform/file_openers.h"
#include "platform/files.h"

void CheckOpenArguments(int fileNumber, const Text& name, int recordLength, const CallSite& where) {
  if (fileNumber < 1 || fileNumber > LargestFileNumber) {
    FatalErrorReport(RunErrorBadFileNumber, where);
  }
  if (OpenRecordFileEntryIfAny(fileNumber) != nullptr) {
    FatalErrorReport(RunErrorFileAlreadyOpen, where);
  }
  if (name.empty()) FatalErrorReport(RunErrorBadFileNumber, where);
  if (!IsValidDosPath(name, false)) FatalErrorReport(RunErrorBadFileName, where);
  if (recordLength < 1 || recordLength > LargestRecordLength) {
    FatalErrorReport(RunErrorArgumentOutOfRange, where);
  }
}

// The operations.

std::string ResolvePath(const Text& name) {
  std::string path = PathOfDosName(name);
  std::string existing = FindEntryIgnoringCase(path);
  if (!existing.empty()) return existing;
  return JoinPath(DirectoryOfPath(path), UpperCaseAscii(LastComponentOfPath(path)));
}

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

}  // namespace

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
  if (OpenRecordFileEntryIfAny(fileNumber) != nullptr) {
    FatalErrorReport(RunErrorFileAlreadyOpen, where);
  }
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
  OpenRecordFileEntry(fileNumber, where).view = true;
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

std::int64_t FileLengthAtOpening(int fileNumber, CallSite where) {
  return OpenRecordFileEntry(fileNumber, where).atOpen.size;
}

void ReadRecords(int fileNumber, RecordNumber firstRecord, char* buffer, std::int32_t recordCount,
                 CallSite where) {
  OpenRecordFileEntry(fileNumber, where);
  if (int error = ReadRecordsOrError(fileNumber, firstRecord, buffer, recordCount)) {
    FatalErrorReport(error, where);
  }
}

void CloseFile(int fileNumber, CallSite where) {
  const RecordFileEntry* file = OpenRecordFileEntryIfAny(fileNumber);
  if (file == nullptr) return;
  const FileHandle handle = file->handle;
  const bool view = file->view;
  ForgetRecordFile(fileNumber);
  if (view) return;  // the handle is the viewed number's
  EndOpeningWatchOn(handle);
  FileError error = CloseFileHandle(handle);
  // A close can report the last write's failure (a full disk, a lost medium).
  if (error == FileError::NoSpace || error == FileError::DeviceFault) {
    FatalErrorReport(TransferRunError(error), where);
  }
}

void CloseAllFiles() {
  ForgetAllRecordFiles();
  CloseRecordFilesAhead();
  EndOpeningWatch();
}

// Every end of the program closes the files still open.
[[maybe_unused]] const bool ClosingAtTheEnd = RegisterEndStep(EndStage::CloseFiles, CloseAllFiles);
