#include "converter/data_file_replacement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "converter/log_records.h"
#include "replacement/exchange.h"
#include "replacement/reservation.h"
#include "replacement/scratch_file.h"

namespace {

// The one data file a run or a revert has open at a time, and its scratch file.
constexpr int DataFileNumber = 1;
constexpr int ScratchFileNumber = 2;

// Reads the data file's bytes at any offset: a second handle on it with a record length of one
// byte.
constexpr int ByteViewFileNumber = 5;
constexpr std::int32_t RecordsPerPiece = 2048;

// The target records of a file split at direction.boundary (see Direction): first the new
// layout's records, then the old layout's, each part copied when it is in the target's layout
// and turned by the record function when it is not. Stops, as the transform does, after the
// piece under way when a stop is asked for or another program opens the data file.
TransformOutcome FillSplitFile(const Direction& direction, int data, std::int64_t length) {
  const auto newSize = static_cast<std::int64_t>(LogRecordNewSize);
  const auto oldSize = static_cast<std::int64_t>(LogRecordOldSize);
  struct Part {
    std::int64_t start;    // the part's first byte in the data file
    std::int64_t records;  // its records, of recordSize bytes
    std::int64_t recordSize;
  };
  const Part parts[] = {{0, direction.boundary / newSize, newSize},
                        {direction.boundary, (length - direction.boundary) / oldSize, oldSize}};
  DuplicateRecordFile(ByteViewFileNumber, data, 1);
  static std::vector<char> source;
  static std::vector<char> target;
  source.resize(static_cast<std::size_t>(RecordsPerPiece * newSize));
  target.resize(static_cast<std::size_t>(RecordsPerPiece * newSize));
  const auto targetLength = static_cast<std::size_t>(direction.targetLength);
  TransformOutcome outcome;
  std::int64_t written = 0;  // target records
  for (const Part& part : parts) {
    const bool copied = part.recordSize == direction.targetLength;
    for (std::int64_t done = 0; done < part.records && outcome.end == TransformEnd::Complete;) {
      const auto count =
          static_cast<std::int32_t>(std::min<std::int64_t>(RecordsPerPiece, part.records - done));
      const auto bytes = static_cast<std::int32_t>(count * part.recordSize);
      const std::int64_t at = part.start + done * part.recordSize;
      int error = ReadRecordsOrError(ByteViewFileNumber, static_cast<RecordNumber>(at + 1),
                                     source.data(), bytes);
      const char* records = source.data();
      if (error == 0 && !copied) {
        for (std::int32_t r = 0; r < count; ++r) {
          char* record = target.data() + static_cast<std::size_t>(r) * targetLength;
          if (direction.transform.targetStart.empty()) {
            std::memset(record, 0, targetLength);
          } else {
            std::memcpy(record, direction.transform.targetStart.data(), targetLength);
          }
        }
        direction.transform.records(source.data(), target.data(), count);
        records = target.data();
      }
      if (error == 0) {
        error = WriteRecordsOrError(ScratchFileNumber, static_cast<RecordNumber>(written + 1),
                                    records, count);
      }
      if (error != 0) {
        outcome.end = TransformEnd::Failed;
        outcome.runError = error;
        outcome.where = CallSite::Current();
      } else if (!DataFileWatchHeld(data)) {
        outcome.end = TransformEnd::OpenedElsewhere;
      } else if (InterruptingSignal() != 0) {
        outcome.end = TransformEnd::Stopped;
      }
      done += count;
      written += count;
    }
  }
  CloseFile(ByteViewFileNumber);
  return outcome;
}

ReplacementEnd ReplaceWatchedDataFile(const Direction& direction, int data) {
  ReplacementEnd outcome;
  ConversionEnd& end = outcome.end;
  end.leftAlone =
      CreateScratchRecordFile(ScratchFileNumber, ScratchFileName, direction.targetLength, data);
  if (end.leftAlone != LeftAlone::No) {
    CloseFile(data);
    return outcome;
  }
  const std::int64_t length = FileLength(data);
  const std::int64_t recordCount = direction.boundary > 0
                                       ? SplitFileRecords(length, direction.boundary)
                                       : direction.recordCount(length);
  const bool tentative = direction.countsReplace != nullptr;
  TransformOutcome transform;
  if (int error = TryReserveRecords(ScratchFileNumber, recordCount)) {
    transform.end = TransformEnd::Failed;
    transform.runError = error;
    transform.where = CallSite::Current();
  } else if (direction.boundary > 0) {
    transform = FillSplitFile(direction, data, length);
  } else {
    transform = TryTransformRecords(data, ScratchFileNumber, recordCount, direction.transform);
  }
  // Only a tentative replacement gives its failures back; any other ends the run with them.
  if (!tentative && transform.end == TransformEnd::Failed) {
    FatalErrorReport(transform.runError, transform.where);
  }
  outcome.counted = tentative && transform.end == TransformEnd::Complete;
  outcome.counts = transform.counts;
  const bool declined = outcome.counted && !direction.countsReplace(length, transform.counts);
  if (transform.end != TransformEnd::Complete || declined) {
    AbandonScratchFile(ScratchFileNumber);
    CloseFile(data);
    if (transform.end == TransformEnd::Failed) {
      outcome.runError = transform.runError;
      outcome.where = transform.where;
    } else if (InterruptingSignal() != 0) {
      end.interrupted = true;
    } else if (transform.end == TransformEnd::OpenedElsewhere) {
      end.leftAlone = LeftAlone::InUseByAnotherProgram;
    }
    return outcome;
  }
  end.leftAlone = ReplaceFile(data, ScratchFileNumber);
  CloseFile(data);
  CloseFile(ScratchFileNumber);
  return outcome;
}

}  // namespace

std::int64_t SplitFileRecords(std::int64_t length, std::int64_t boundary) {
  return boundary / static_cast<std::int64_t>(LogRecordNewSize) +
         (length - boundary) / static_cast<std::int64_t>(LogRecordOldSize);
}

int OpenDataFileUnderWay(const Text& name, int recordLength, DataFileUnderWay& file,
                         OpenRefusal& why) {
  if (int refusal = TryOpenExistingRecordFile(DataFileNumber, name, recordLength, why)) {
    return refusal;
  }
  file = DataFileUnderWay{DataFileNumber, false};
  return 0;
}

void CloseDataFileUnderWay(const DataFileUnderWay& file) {
  CloseFile(file.fileNumber);
}

ReplacementEnd ReplaceDataFile(const Direction& direction, const DataFileUnderWay& file) {
  if (!file.watched) {
    if (const LeftAlone why = WatchDataFile(file.fileNumber); why != LeftAlone::No) {
      CloseFile(file.fileNumber);
      ReplacementEnd outcome;
      outcome.end.leftAlone = why;
      return outcome;
    }
  }
  return ReplaceWatchedDataFile(direction, file.fileNumber);
}

ReplacementBar WatchForReplacement(DataFileUnderWay& file) {
  if (WatchDataFile(file.fileNumber) == LeftAlone::InUseByAnotherProgram) {
    return ReplacementBar::InUseByAnotherProgram;
  }
  file.watched = true;
  return BarToWatchedReplacement(file.fileNumber);
}
