#include "converter/data_file_replacement.h"

#include <cstdint>

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "replacement/exchange.h"
#include "replacement/reservation.h"
#include "replacement/scratch_file.h"

ReplacementEnd ReplaceWatchedDataFile(const Direction& direction) {
  ReplacementEnd outcome;
  ConversionEnd& end = outcome.end;
  end.leftAlone = CreateScratchRecordFile(ScratchFileNumber, ScratchFileName,
                                          direction.targetLength, DataFileNumber);
  if (end.leftAlone != LeftAlone::No) {
    CloseFile(DataFileNumber);
    return outcome;
  }
  const std::int64_t length = FileLength(DataFileNumber);
  const std::int64_t recordCount = direction.recordCount(length);
  const bool tentative = direction.countsReplace != nullptr;
  TransformOutcome transform;
  if (int error = TryReserveRecords(ScratchFileNumber, recordCount)) {
    transform.end = TransformEnd::Failed;
    transform.runError = error;
    transform.where = CallSite::Current();
  } else {
    transform =
        TryTransformRecords(DataFileNumber, ScratchFileNumber, recordCount, direction.transform);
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
    CloseFile(DataFileNumber);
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
  end.leftAlone = ReplaceFile(DataFileNumber, ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
  return outcome;
}

ReplacementEnd ReplaceOpenDataFile(const Direction& direction) {
  if (const LeftAlone why = WatchDataFile(DataFileNumber); why != LeftAlone::No) {
    CloseFile(DataFileNumber);
    ReplacementEnd outcome;
    outcome.end.leftAlone = why;
    return outcome;
  }
  return ReplaceWatchedDataFile(direction);
}

ReplacementBar WatchForReplacement() {
  if (WatchDataFile(DataFileNumber) == LeftAlone::InUseByAnotherProgram) {
    return ReplacementBar::InUseByAnotherProgram;
  }
  return BarToWatchedReplacement(DataFileNumber);
}
