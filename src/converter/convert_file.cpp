#include "converter/convert_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "converter/data_file_replacement.h"
#include "converter/recent_day_number.h"
#include "replacement/left_alone.h"
#include "replacement/record_transform.h"

namespace {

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

const Direction Upgrade{LogRecordOldSize, LogRecordNewSize, OldRecordCountOfLength,
                        RecordTransform{ConvertRecords, NewRecordStart}};

}  // namespace

int OpenDataFile(const Text& name, int recordLength, DataFileVerdict& verdict,
                 DataFileUnderWay& file, OpenRefusal& why) {
  if (int refusal = OpenDataFileUnderWay(name, recordLength, file, why)) return refusal;
  // The layout is read through the handle of the file just opened, never by its name again: a
  // file saved in the new layout between the listing and its turn is the one classified, and
  // one saved after this opening fails the identity check before the rename.
  ViewRecordFile(LayoutCheckFileNumber, file.fileNumber, LogRecordNewSize);
  verdict = ClassifyDataFileAsOpened(LayoutCheckFileNumber, StopWhenAsked::Yes);
  CloseFile(LayoutCheckFileNumber);
  return 0;
}

ConversionEnd ConvertWatchedDataFile(const DataFileUnderWay& file, const DataFileVerdict& verdict) {
  if (verdict.layout != DataFileLayout::NewLayoutOldAppended) {
    return ReplaceDataFile(Upgrade, file).end;
  }
  // The new records stay as they are; only the appended old ones are converted.
  Direction appended = Upgrade;
  appended.boundary = verdict.newPartRecords * static_cast<std::int64_t>(LogRecordNewSize);
  return ReplaceDataFile(appended, file).end;
}
