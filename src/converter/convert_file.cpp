#include "converter/convert_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "console/record_files.h"
#include "console/record_transform.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "console/safe_replacement.h"
#include "converter/recent_day_number.h"

namespace {

constexpr int ScratchFileNumber = 2;
constexpr int LayoutCheckFileNumber = 3;

// Fields 1 to 13 lie at the same offsets in both layouts and leave no gaps: one copy moves them
// all, byte for byte. The added text is left as it is.
void ConvertRecordBody(const LogRecordOld& old, LogRecordNew& converted, RecentDayNumber& days) {
  std::memcpy(converted.bytes, old.bytes, LogRecordOldSize);
  StoreDayNumber(converted, days.Of(old.bytes + DateTextField.offset));
}

}  // namespace

void ConvertRecords(const char* old, char* converted, std::int32_t count) {
  static_assert(sizeof(LogRecordOld) == LogRecordOldSize && alignof(LogRecordOld) == 1);
  static_assert(sizeof(LogRecordNew) == LogRecordNewSize && alignof(LogRecordNew) == 1);
  const auto* from = reinterpret_cast<const LogRecordOld*>(old);
  auto* to = reinterpret_cast<LogRecordNew*>(converted);
  RecentDayNumber days;
  for (std::int32_t i = 0; i < count; ++i) ConvertRecordBody(from[i], to[i], days);
}

const Text NewRecordStart = [] {
  std::string record(LogRecordNewSize, '\0');
  AssignFixed(record.data() + AddedTextField.offset, AddedTextField.width, Text());
  return record;
}();

namespace {

// A record of the new layout turned back: its first 117 bytes, the old record it was made
// from. Every byte of the old record is written, so the old records need no start.
void RevertRecords(const char* converted, char* old, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(old + static_cast<std::size_t>(i) * LogRecordOldSize,
                converted + static_cast<std::size_t>(i) * LogRecordNewSize, LogRecordOldSize);
  }
}

constexpr std::int64_t NewRecordCountOfLength(std::int64_t length) {
  return length / static_cast<std::int64_t>(LogRecordNewSize);
}

// One way a data file is replaced: the record lengths it is read and its replacement written
// with, the number of records of the replacement, the record function, and which files are
// replaced at all (for the upgrade, PlanListedEntry decides that, in a run's order).
struct Direction {
  int sourceLength;
  int targetLength;
  std::int64_t (*recordCount)(std::int64_t length);
  RecordTransform transform;
  bool (*replaces)(const DataFileVerdict& file);
};

const Direction Upgrade{LogRecordOldSize, LogRecordNewSize, OldRecordCountOfLength,
                        RecordTransform{ConvertRecords, NewRecordStart}, nullptr};
const Direction Revert{LogRecordNewSize, LogRecordOldSize, NewRecordCountOfLength,
                       RecordTransform{RevertRecords, {}}, RevertTurnsBack};

// The data file is open as DataFileNumber with the direction's source record length, and
// watched: the records the direction makes of it take its place, or it is left as it is: for
// the reason given, or because a stop was asked for before the replacement. Either way both
// files are closed and no scratch file is left.
ConversionEnd ReplaceWatchedDataFile(const Direction& direction) {
  const LeftAlone why = CreateScratchRecordFile(ScratchFileNumber, ScratchFileName,
                                                direction.targetLength, DataFileNumber);
  if (why != LeftAlone::No) {
    CloseFile(DataFileNumber);
    return ConversionEnd{false, why};
  }
  std::int64_t recordCount = direction.recordCount(FileLength(DataFileNumber));
  ReserveRecords(ScratchFileNumber, recordCount);
  if (!TransformRecords(DataFileNumber, ScratchFileNumber, recordCount, direction.transform)) {
    AbandonScratchFile(ScratchFileNumber);
    CloseFile(DataFileNumber);
    // Stopped by a signal, or by another program opening the data file.
    if (InterruptingSignal() != 0) return ConversionEnd{true, LeftAlone::No};
    return ConversionEnd{false, LeftAlone::InUseByAnotherProgram};
  }
  const LeftAlone replaced = ReplaceFile(DataFileNumber, ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
  return ConversionEnd{false, replaced};
}

// As ReplaceWatchedDataFile, the watch begun first: a file another program has open is left
// alone before anything is created.
ConversionEnd ReplaceOpenDataFile(const Direction& direction) {
  if (const LeftAlone why = WatchDataFile(DataFileNumber); why != LeftAlone::No) {
    CloseFile(DataFileNumber);
    return ConversionEnd{false, why};
  }
  return ReplaceWatchedDataFile(direction);
}

struct Replacement {
  DataFileVerdict verdict;  // what the file was found to be
  ConversionEnd end;        // for a file the direction replaces
};

// Opens the data file, reads its layout and replaces it when the direction takes such a file.
Replacement ReplaceDataFile(const Text& name, const Direction& direction) {
  DataFileVerdict verdict;
  if (int refusal = OpenDataFile(name, direction.sourceLength, verdict)) {
    FatalErrorReport(refusal);
  }
  if (direction.replaces(verdict)) return Replacement{verdict, ReplaceOpenDataFile(direction)};
  CloseFile(DataFileNumber);
  return Replacement{verdict, ConversionEnd{}};
}

}  // namespace

int OpenDataFile(const Text& name, int recordLength, DataFileVerdict& verdict) {
  if (int refusal = TryOpenExistingRecordFile(DataFileNumber, name, recordLength)) return refusal;
  // The layout is read through a second handle on the file just opened, never by its name
  // again: a file saved in the new layout between the listing and its turn is the one
  // classified, and one saved after this opening fails the identity check before the rename.
  DuplicateRecordFile(LayoutCheckFileNumber, DataFileNumber, LogRecordNewSize);
  verdict = ClassifyOpenDataFile(LayoutCheckFileNumber);
  CloseFile(LayoutCheckFileNumber);
  return 0;
}

LeftAlone ConvertFile(const Text& name) {
  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  return ReplaceOpenDataFile(Upgrade).leftAlone;
}

ConversionEnd ConvertWatchedDataFile() {
  return ReplaceWatchedDataFile(Upgrade);
}

bool RevertTurnsBack(const DataFileVerdict& file) {
  return file.layout == DataFileLayout::NewLayout && file.recordsWithAddedText == 0;
}

DataFileRevert RevertDataFile(const Text& name) {
  // A revert is not interruptible work (an ending signal ends it as a kill does, with every
  // file whole), so it is never stopped between its steps.
  const Replacement replacement = ReplaceDataFile(name, Revert);
  return DataFileRevert{replacement.verdict, replacement.end.leftAlone};
}

Text LeftAloneText(LeftAlone why) {
  switch (why) {
    case LeftAlone::No:
      break;
    case LeftAlone::InUseByAnotherProgram:
      return "  IN USE BY ANOTHER PROGRAM - LEFT ALONE";
    case LeftAlone::OwnedByAnotherUser:
      return "  OWNED BY ANOTHER USER - LEFT ALONE";
  }
  return Text();
}

void RemoveLeftoverScratchFiles() {
  RemoveScratchLeftovers(LayoutCheckFileNumber, ScratchFileName, LogRecordNewSize,
                         HoldsOnlyConvertedRecords);
}
