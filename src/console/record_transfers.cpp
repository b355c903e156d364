// The positioned transfers of open record files (record_files_table.h): the reads and writes
// of records and bytes the record transform's workers make, and the cache hints on them.
#include <algorithm>
#include <cstring>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/file_cache_hints.h"
#include "platform/files.h"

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
  transfer.file = OpenRecordFileEntryIfAny(fileNumber);
  if (transfer.file == nullptr) {
    transfer.runError = RunErrorBadFileNumber;
    return transfer;
  }
  transfer.bytes =
      static_cast<std::size_t>(count) * static_cast<std::size_t>(transfer.file->recordLength);
  transfer.runError = CheckRecordsPosition(*transfer.file, first, count, transfer.position);
  return transfer;
}

// The open entry of a byte transfer, or nullptr with its RunError.
const RecordFileEntry* CheckBytesTransfer(int fileNumber, std::uint64_t position, int& runError) {
  runError = 0;
  const RecordFileEntry* file = OpenRecordFileEntryIfAny(fileNumber);
  if (file == nullptr) {
    runError = RunErrorBadFileNumber;
    return nullptr;
  }
  if (position >= PositionLimit) {
    runError = RunErrorBadRecordNumber;
    return nullptr;
  }
  return file;
}

}  // namespace

int ReadRecordsOrError(int fileNumber, RecordNumber firstRecord, char* buffer,
                       std::int32_t recordCount) {
  const RecordsTransfer t = CheckRecordsTransfer(fileNumber, firstRecord, recordCount);
  return t.runError != 0 ? t.runError : ReadBytesAt(*t.file, t.position, buffer, t.bytes);
}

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
