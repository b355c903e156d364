/*
 * Rewrites one data file into the other record layout by writing the turned records to a scratch
 * file and then exchanging the two. A file is opened first, then watched, either early by
 * WatchForReplacement or by ReplaceDataFile itself, and only a watched file reaches the transform.
 * The data file sits under one fixed file number and the scratch file under another, so one
 * replacement must end before the next file is opened. Once ReplaceDataFile returns, the data file
 * is closed, whatever the outcome.
 */
#include "converter/data_file_replacement.h"

#include <algorithm>
#include <array>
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

// The parts of a file split at direction.boundary (see Direction): first the new layout's
// records, then the old layout's, each part copied when it is in the target's layout and turned
// by the record function when it is not.
std::array<TransformPart, 2> SplitFileParts(const Direction& direction, std::int64_t length) {
  const auto newSize = static_cast<int>(LogRecordNewSize);
  const auto oldSize = static_cast<int>(LogRecordOldSize);
  // The same divisions as in SplitFileRecords, so the parts hold exactly as many records as were
  // reserved.
  const std::int64_t newRecords = direction.boundary / newSize;
  const std::int64_t oldRecords = (length - direction.boundary) / oldSize;
  const auto turnedOrCopied = [&](int sourceLength) {
    return sourceLength == direction.targetLength ? nullptr : &direction.transform;
  };
  const int newTarget = direction.targetLength == newSize ? newSize : oldSize;
  // The second part is written right behind the first. With 10 new records before the boundary, a
  // revert turns them into 10 old ones, so the appended records land at 10 * oldSize; an upgrade
  // copies the 10, and they land at 10 * newSize, the boundary itself.
  return {TransformPart{0, 0, newSize, newTarget, newRecords, turnedOrCopied(newSize)},
          TransformPart{direction.boundary, newRecords * newTarget, oldSize, direction.targetLength,
                        oldRecords, turnedOrCopied(oldSize)}};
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
  // The length the replacement holds the file to: one that differs now fails its check.
  const std::int64_t length = FileLengthAtOpening(data);
  const std::int64_t recordCount = direction.boundary > 0
                                       ? SplitFileRecords(length, direction.boundary)
                                       : direction.recordCount(length);
  const bool tentative = direction.countsReplace != nullptr;
  TransformOutcome transform;
  // Space for the whole result is asked for before any record is written; a refusal takes the same
  // path as a failed transform.
  if (int error = TryReserveRecords(ScratchFileNumber, recordCount)) {
    transform.end = TransformEnd::Failed;
    transform.runError = error;
    transform.where = CallSite::Current();
  } else if (direction.boundary > 0) {
    const std::array<TransformPart, 2> parts = SplitFileParts(direction, length);
    transform = TryTransformParts(data, ScratchFileNumber, parts);
  } else {
    transform = TryTransformRecords(data, ScratchFileNumber, recordCount, direction.transform);
  }
  // Only a tentative replacement gives its failures back; any other ends the run with them.
  if (!tentative && transform.end == TransformEnd::Failed) {
    FatalErrorReport(transform.runError, transform.where);
  }
  outcome.counted = tentative && transform.end == TransformEnd::Complete;
  outcome.counts = transform.counts;
  // countsReplace is called only when counted is true, which implies that the pointer is not null.
  const bool declined = outcome.counted && !direction.countsReplace(length, transform.counts);
  if (transform.end != TransformEnd::Complete || declined) {
    AbandonScratchFile(ScratchFileNumber);
    CloseFile(data);
    // A stop takes precedence over a file opened elsewhere. A declined file with no stop pending
    // sets none of these fields, so the caller has to judge it from counted and counts.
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
  // The data file is still open here because closing it would end its watch before the exchange.
  end.leftAlone = ReplaceFile(data, ScratchFileNumber);
  CloseFile(data);
  CloseFile(ScratchFileNumber);
  return outcome;
}

}  // namespace

std::int64_t SplitFileRecords(std::int64_t length, std::int64_t boundary) {
  // With 3 new records before the boundary and 2 old ones after it, this gives 5 in either
  // direction.
  return boundary / static_cast<std::int64_t>(LogRecordNewSize) +
         (length - boundary) / static_cast<std::int64_t>(LogRecordOldSize);
}

int OpenDataFileUnderWay(const Text& name, int recordLength, DataFileUnderWay& file,
                         OpenRefusal& why) {
  if (int refusal = TryOpenExistingRecordFile(DataFileNumber, name, recordLength, why)) {
    return refusal;
  }
  // Starting unwatched makes ReplaceDataFile begin the watch unless WatchForReplacement did so
  // first.
  file = DataFileUnderWay{DataFileNumber, false};
  return 0;
}

void CloseDataFileUnderWay(const DataFileUnderWay& file) {
  CloseFile(file.fileNumber);
}

ReplacementEnd ReplaceDataFile(const Direction& direction, const DataFileUnderWay& file) {
  if (!file.watched) {
    if (const LeftAlone why = WatchDataFile(file.fileNumber); why != LeftAlone::No) {
      // ReplaceWatchedDataFile, which otherwise closes the file, is not reached on this path.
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
    // The file stays open with watched still false; closing it is left to the caller.
    return ReplacementBar::InUseByAnotherProgram;
  }
  file.watched = true;
  return BarToWatchedReplacement(file.fileNumber);
}
