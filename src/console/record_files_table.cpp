// The table of open record files: an entry for each file number, what an opening enters, what
// a close forgets.
#include "console/record_files_table.h"

#include <algorithm>
#include <array>
#include <string>

#include "console/record_files_errors.h"
#include "console/run_error.h"
#include "platform/files.h"

namespace {

std::array<RecordFileEntry, LargestFileNumber + 1> OpenFiles;  // index 0 is never used

}  // namespace

// The range is tested before the table is indexed. The reference is to the live entry, so changes
// through it, such as the size CreateRecordFile resets, are seen by later transfers.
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
    // No entry holds the handle yet, so ForgetAllRecordFiles could not find it to close it.
    CloseFileHandle(handle);
    FatalErrorReport(OpenRunError(error), where);
  }
  RememberOpenedRecordFile(fileNumber, handle, recordLength, path, atOpen);
}

void RememberOpenedRecordFile(int fileNumber, FileHandle handle, int recordLength,
                              const std::string& path, const FileIdentity& atOpen) {
  // The number is not checked here and must already be in range and free. Fields not listed return
  // to their defaults, so nothing of an earlier file, such as its checksum, survives.
  OpenFiles[fileNumber] = RecordFileEntry{true, handle, recordLength, path, atOpen};
}

bool IsOpenPath(const std::string& path) {
  // Compares exact text, so the path must be spelled as it was when entered.
  return std::any_of(OpenFiles.begin(), OpenFiles.end(),
                     [&](const RecordFileEntry& file) { return file.open && file.path == path; });
}

void ForgetRecordFile(int fileNumber) {
  RecordFileEntry& entry = OpenFiles[fileNumber];
  // Copied first because the reset below clears both. If number 5 views number 3, forgetting 3
  // clears 5 too, while forgetting 5 leaves 3 open.
  const FileHandle handle = entry.handle;
  const bool view = entry.view;
  entry = RecordFileEntry{};
  if (view) return;  // the handle is the viewed number's
  // Its views go with it: their handle is closed now.
  for (RecordFileEntry& file : OpenFiles) {
    if (file.open && file.view && file.handle == handle) file = RecordFileEntry{};
  }
}

void ForgetAllRecordFiles() {
  for (RecordFileEntry& file : OpenFiles) {
    if (!file.open) continue;
    // A view shares its owner's handle, so closing it here as well would close that handle twice.
    if (!file.view) CloseFileHandle(file.handle);
    file = RecordFileEntry{};
  }
}
