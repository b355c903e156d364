#include "converter/leftover_content.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/record_files.h"
#include "converter/already_converted.h"
#include "converter/data_file_forms.h"
#include "converter/data_file_replacement.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"
#include "replacement/leftovers.h"

namespace {

// The data file compared, as old and as new records, and the leftover as each of the two.
constexpr int DataOld = 5;
constexpr int DataNew = 6;
constexpr int LeftoverOld = 7;
constexpr int LeftoverNew = 8;
// The data file and the leftover read at any byte offset (a record length of one byte), for the
// old records appended to a converted file.
constexpr int DataBytes = 9;
constexpr int LeftoverBytes = 10;

// The data file open as DataOld, DataNew and DataBytes (dataLength bytes) holds every byte of the
// leftover (leftoverLength bytes, open as LeftoverOld, LeftoverNew and LeftoverBytes; `leftover`
// its layout).
bool HeldBy(std::int64_t dataLength, std::int64_t leftoverLength,
            const DataFileVerdict& leftoverLayout) {
  Forms data(DataOld, DataNew);
  Forms leftover(LeftoverOld, LeftoverNew);
  const auto unwritten = ZeroRecords::NotYetWritten;
  // What a run or a revert writes into its scratch file, cut short anywhere, or the start of
  // the data file itself.
  if (leftoverLength <= dataLength &&
      StartOf(LeftoverOld, leftoverLength, LogRecordOldSize, (dataLength + OldSize - 1) / OldSize,
              unwritten, data.Itself())) {
    return true;
  }
  if (StartOf(LeftoverNew, leftoverLength, LogRecordNewSize, OldRecordCountOfLength(dataLength),
              unwritten, data.Converted()) ||
      StartOf(LeftoverOld, leftoverLength, LogRecordOldSize, dataLength / NewSize, unwritten,
              data.TurnedBack(false))) {
    return true;
  }
  // The file a run replaced, the data file now its conversion: a last piece the conversion
  // drops is dropped by the run that completes too.
  const std::int64_t converted = OldRecordCountOfLength(leftoverLength);
  if (dataLength == converted * NewSize && StartOf(DataNew, dataLength, LogRecordNewSize, converted,
                                                   ZeroRecords::Compared, leftover.Converted())) {
    return true;
  }
  // The file a revert replaced, the data file now its records turned back: whole records whose
  // added text is blank (a revert turns back no other), their day numbers made again by a run.
  const std::int64_t records = leftoverLength / NewSize;
  if (leftoverLength % NewSize == 0 && dataLength == records * OldSize &&
      StartOf(DataOld, dataLength, LogRecordOldSize, records, ZeroRecords::Compared,
              leftover.TurnedBack(true))) {
    return true;
  }
  // A converted file with old records appended: what a run or a revert of it writes into its
  // scratch file, cut short anywhere.
  const DataFileVerdict dataLayout = ClassifyOpenDataFile(DataNew);
  if (dataLayout.layout == DataFileLayout::NewLayoutOldAppended) {
    AppendedForms appended(DataNew, DataBytes, dataLayout.newPartRecords);
    const std::int64_t formRecords = appended.Records(dataLength);
    if (StartOf(LeftoverNew, leftoverLength, LogRecordNewSize, formRecords, unwritten,
                appended.Converted()) ||
        StartOf(LeftoverOld, leftoverLength, LogRecordOldSize, formRecords, unwritten,
                appended.TurnedBack(false))) {
      return true;
    }
  }
  // The file with old records appended that a run or a revert replaced: the data file is now
  // what it made of it.
  if (leftoverLayout.layout != DataFileLayout::NewLayoutOldAppended) return false;
  AppendedForms appended(LeftoverNew, LeftoverBytes, leftoverLayout.newPartRecords);
  const std::int64_t formRecords = appended.Records(leftoverLength);
  return (dataLength == formRecords * NewSize &&
          StartOf(DataNew, dataLength, LogRecordNewSize, formRecords, ZeroRecords::Compared,
                  appended.Converted())) ||
         (dataLength == formRecords * OldSize &&
          StartOf(DataOld, dataLength, LogRecordOldSize, formRecords, ZeroRecords::Compared,
                  appended.TurnedBack(true)));
}

}  // namespace

bool HeldByADataFile(int fileNumber) {
  const std::int64_t leftoverLength = FileLength(fileNumber);
  if (leftoverLength == 0) return true;
  DuplicateRecordFile(LeftoverOld, fileNumber, LogRecordOldSize);
  DuplicateRecordFile(LeftoverNew, fileNumber, LogRecordNewSize);
  DuplicateRecordFile(LeftoverBytes, fileNumber, 1);
  const DataFileVerdict leftoverLayout = ClassifyOpenDataFile(LeftoverNew);
  bool held = false;
  for (const MatchingFile& file : DataFilesListed()) {
    if (PassedOver(file)) continue;  // no data file: a link, a directory, ...
    if (TryOpenExistingRecordFile(DataOld, file.name, LogRecordOldSize) != 0) continue;
    DuplicateRecordFile(DataNew, DataOld, LogRecordNewSize);
    DuplicateRecordFile(DataBytes, DataOld, 1);
    held = HeldBy(FileLength(DataOld), leftoverLength, leftoverLayout);
    CloseFile(DataBytes);
    CloseFile(DataNew);
    CloseFile(DataOld);
    if (held) break;
  }
  CloseFile(LeftoverBytes);
  CloseFile(LeftoverNew);
  CloseFile(LeftoverOld);
  return held;
}

namespace {

// Entries of the scratch names are judged through this number, as the data files' layouts are.
constexpr int JudgedFileNumber = 3;

}  // namespace

namespace {

std::vector<Leftover> GoThroughScratchNames(bool remove) {
  std::vector<Leftover> found;
  ScratchNameFiles files = FilesOfScratchNames(ScratchFileName);
  for (ScratchLeftover& candidate : files.candidates) {
    LeftoverFate fate = LeftoverFate::HoldsData;  // one that cannot be read stays
    if (OpenScratchLeftover(JudgedFileNumber, candidate, LogRecordNewSize)) {
      if (HeldByADataFile(JudgedFileNumber)) {
        fate = candidate.noted ? LeftoverFate::Removed : LeftoverFate::NotARunsLeftover;
      }
      if (fate == LeftoverFate::Removed && remove) {
        if (!RemoveScratchLeftover(JudgedFileNumber, candidate)) fate = LeftoverFate::HoldsData;
      } else {
        CloseFile(JudgedFileNumber);
      }
    }
    found.push_back({candidate.name, fate});
  }
  for (const OtherScratchFile& other : files.others) {
    found.push_back({other.name, other.anotherUsers ? LeftoverFate::AnotherUsers
                                                    : LeftoverFate::HasAnotherName});
  }
  std::sort(found.begin(), found.end(),
            [](const Leftover& a, const Leftover& b) { return a.name < b.name; });
  return found;
}

}  // namespace

std::vector<Leftover> RemoveLeftoverScratchFiles() {
  return GoThroughScratchNames(true);
}

std::vector<Leftover> LookAtLeftoverScratchFiles() {
  return GoThroughScratchNames(false);
}
