/*
 * Refuses a new file by arithmetic on its last record's start before asking the file system for
 * the space.
 */
#include "replacement/reservation.h"

#include "console/exit_statuses.h"
#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "platform/files.h"

bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount) {
  // The last record may run past the limit: of 128-byte records 33554432 pass, one more would
  // start at 4 GiB.
  return recordCount <= 0 || RecordStart(recordLength, recordCount) < PositionLimit;
}

int TryReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where) {
  const RecordFileEntry& file = OpenRecordFileEntry(fileNumber, where);
  if (recordCount <= 0) return 0;
  // The writes would stop at the position limit; refuse before the first of them.
  if (!RecordsWithinPositionLimit(file.recordLength, recordCount)) return RunErrorBadRecordNumber;
  // The early return above keeps a negative count from turning into a huge unsigned size.
  auto bytes =
      static_cast<std::uint64_t>(recordCount) * static_cast<std::uint64_t>(file.recordLength);
  FileError error = ReserveFileSpace(file.handle, bytes);
  return error == FileError::None ? 0 : TransferRunError(error);
}
