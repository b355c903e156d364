#include "converter/convert_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "console/record_files.h"
#include "console/record_transform.h"
#include "console/run_interruption.h"
#include "console/safe_replacement.h"
#include "datetime/date_field_to_day_number.h"

namespace {

constexpr int DataFileNumber = 1;
constexpr int ScratchFileNumber = 2;
constexpr int LayoutCheckFileNumber = 3;

// The last date text seen and its day number: logbooks repeat a date from record to record.
struct PreviousDate {
  bool known = false;
  std::uint64_t text = 0;
  DayNumber day = InvalidDayNumber;
};

DayNumber DayNumberOfDateText(const char* text, PreviousDate& previous) {
  static_assert(sizeof(std::uint64_t) == DateTextField.width);
  std::uint64_t key;
  std::memcpy(&key, text, sizeof key);
  if (!previous.known || previous.text != key) {
    previous = PreviousDate{true, key, DateFieldToDayNumber(text)};
  }
  return previous.day;
}

// Fields 1 to 13 lie at the same offsets in both layouts and leave no gaps: one copy moves them
// all, byte for byte. The added text is left as it is.
void ConvertRecordBody(const LogRecordOld& old, LogRecordNew& converted, PreviousDate& previous) {
  std::memcpy(converted.bytes, old.bytes, LogRecordOldSize);
  StoreDayNumber(converted, DayNumberOfDateText(old.bytes + DateTextField.offset, previous));
}

// The record function of the conversion, for a run of consecutive records. The added text of
// the new records is blank from the start (NewRecordStart) and never written again.
void ConvertRecords(const char* old, char* converted, std::int32_t count) {
  static_assert(sizeof(LogRecordOld) == LogRecordOldSize && alignof(LogRecordOld) == 1);
  static_assert(sizeof(LogRecordNew) == LogRecordNewSize && alignof(LogRecordNew) == 1);
  const auto* from = reinterpret_cast<const LogRecordOld*>(old);
  auto* to = reinterpret_cast<LogRecordNew*>(converted);
  PreviousDate previous;
  for (std::int32_t i = 0; i < count; ++i) ConvertRecordBody(from[i], to[i], previous);
}

// A new record before its conversion: zero bytes, then the blank added text.
const std::string NewRecordStart = [] {
  std::string record(LogRecordNewSize, '\0');
  AssignFixed(record.data() + AddedTextField.offset, AddedTextField.width, Text());
  return record;
}();

}  // namespace

void ConvertRecord(const LogRecordOld& old, LogRecordNew& converted) {
  PreviousDate none;
  ConvertRecordBody(old, converted, none);
  AssignFixed(converted.bytes + AddedTextField.offset, AddedTextField.width, Text());
}

namespace {

// How the conversion of one data file ended.
struct ConversionEnd {
  bool interrupted = false;  // a stop was asked for: the data file as it was
  LeftAlone leftAlone = LeftAlone::No;
};

// The data file is open as DataFileNumber: its conversion takes its place, or it is left as
// it is: for the reason given, or because a stop was asked for before the replacement. Either
// way both files are closed and no scratch file is left.
ConversionEnd ConvertOpenDataFile() {
  LeftAlone why = WatchDataFile(DataFileNumber);
  if (why == LeftAlone::No) {
    why = CreateScratchRecordFile(ScratchFileNumber, ScratchFileName, LogRecordNewSize,
                                  DataFileNumber);
  }
  if (why != LeftAlone::No) {
    CloseFile(DataFileNumber);
    return ConversionEnd{false, why};
  }
  std::int64_t recordCount = OldRecordCountOfLength(FileLength(DataFileNumber));
  ReserveRecords(ScratchFileNumber, recordCount);
  if (!TransformRecords(DataFileNumber, ScratchFileNumber, recordCount,
                        RecordTransform{ConvertRecords, NewRecordStart})) {
    AbandonScratchFile(ScratchFileNumber);
    CloseFile(DataFileNumber);
    // Stopped by a signal, or by another program opening the data file.
    if (InterruptingSignal() != 0) return ConversionEnd{true, LeftAlone::No};
    return ConversionEnd{false, LeftAlone::InUseByAnotherProgram};
  }
  why = ReplaceFile(DataFileNumber, ScratchFileNumber);
  CloseFile(DataFileNumber);
  CloseFile(ScratchFileNumber);
  return ConversionEnd{false, why};
}

}  // namespace

LeftAlone ConvertFile(const Text& name) {
  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  return ConvertOpenDataFile().leftAlone;
}

DataFileUpdate UpdateDataFile(const Text& name) {
  OpenExistingRecordFile(DataFileNumber, name, LogRecordOldSize);
  // The layout is read through a second handle on the file just opened, never by its name
  // again: a file saved in the new layout between the listing and its turn is the one
  // classified, and one saved after this opening fails the identity check before the rename.
  DuplicateRecordFile(LayoutCheckFileNumber, DataFileNumber, LogRecordNewSize);
  const DataFileLayout layout = ClassifyOpenDataFile(LayoutCheckFileNumber).layout;
  CloseFile(LayoutCheckFileNumber);
  if (layout == DataFileLayout::OldLayout && FileLength(DataFileNumber) == 0) {
    CloseFile(DataFileNumber);
    return DataFileUpdate{layout, false, true};
  }
  if (layout == DataFileLayout::OldLayout) {
    const ConversionEnd end = ConvertOpenDataFile();
    DataFileUpdate update{layout, end.interrupted};
    update.leftAlone = end.leftAlone;
    return update;
  }
  CloseFile(DataFileNumber);
  return DataFileUpdate{layout, false};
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
