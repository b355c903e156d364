#include "converter/leftover_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "converter/convert_file.h"
#include "converter/listed_files.h"
#include "converter/log_records.h"

namespace {

// The data file compared, as old and as new records, and the leftover as each of the two.
constexpr int DataOld = 5;
constexpr int DataNew = 6;
constexpr int LeftoverOld = 7;
constexpr int LeftoverNew = 8;
constexpr auto OldSize = static_cast<std::int64_t>(LogRecordOldSize);

constexpr std::int64_t BlockRecords = 1024;

bool AllZero(const char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](char c) { return c == 0; });
}

// Whether the leftover (leftoverLength bytes, open as leftoverNumber with records of
// recordLength) is the start of formRecords records of that length that makeForm makes, block
// by block, from the data file: makeForm(first, count, out) writes records first to
// first + count - 1 (counted from 1). A last record cut short is compared as far as it goes; a
// record of the leftover that is all zero bytes was not written yet and matches any.
template <class MakeForm>
bool StartOf(int leftoverNumber, std::int64_t leftoverLength, std::size_t recordLength,
             std::int64_t formRecords, MakeForm makeForm) {
  const auto length = static_cast<std::int64_t>(recordLength);
  const std::int64_t records = (leftoverLength + length - 1) / length;
  if (records > formRecords) return false;
  std::string leftover(static_cast<std::size_t>(BlockRecords) * recordLength, '\0');
  std::string made(leftover.size(), '\0');
  for (std::int64_t done = 0; done < records;) {
    const auto count = static_cast<std::int32_t>(std::min(BlockRecords, records - done));
    ReadRecords(leftoverNumber, static_cast<RecordNumber>(done + 1), leftover.data(), count);
    makeForm(static_cast<RecordNumber>(done + 1), count, made.data());
    for (std::int32_t r = 0; r < count; ++r) {
      const std::int64_t start = (done + r) * length;
      const auto bytes = static_cast<std::size_t>(std::min(length, leftoverLength - start));
      const char* mine = leftover.data() + static_cast<std::size_t>(r) * recordLength;
      const char* theirs = made.data() + static_cast<std::size_t>(r) * recordLength;
      if (std::memcmp(mine, theirs, bytes) != 0 && !AllZero(mine, bytes)) return false;
    }
    done += count;
  }
  return true;
}

// The data file open as DataOld and DataNew, dataLength bytes long, holds every byte of the
// leftover in one of its forms.
bool HeldBy(std::int64_t dataLength, std::int64_t leftoverLength) {
  const auto readOld = [](RecordNumber first, std::int32_t count, char* out) {
    ReadRecords(DataOld, first, out, count);
  };
  // Itself: the leftover no longer than the data file, so no byte of it lies past the end.
  if (leftoverLength <= dataLength && StartOf(LeftoverOld, leftoverLength, LogRecordOldSize,
                                              (dataLength + OldSize - 1) / OldSize, readOld)) {
    return true;
  }
  // Its conversion: the old records read (the last piece of 59 bytes or more padded with zero
  // bytes, as the conversion reads it), each made a new one.
  std::string old(static_cast<std::size_t>(BlockRecords) * LogRecordOldSize, '\0');
  const auto converted = [&old](RecordNumber first, std::int32_t count, char* out) {
    ReadRecords(DataOld, first, old.data(), count);
    for (std::int32_t r = 0; r < count; ++r) {
      std::memcpy(out + static_cast<std::size_t>(r) * LogRecordNewSize, NewRecordStart.data(),
                  LogRecordNewSize);
    }
    ConvertRecords(old.data(), out, count);
  };
  if (StartOf(LeftoverNew, leftoverLength, LogRecordNewSize, OldRecordCountOfLength(dataLength),
              converted)) {
    return true;
  }
  // Its records turned back: the first 117 bytes of each whole new record.
  std::string records(static_cast<std::size_t>(BlockRecords) * LogRecordNewSize, '\0');
  const auto turnedBack = [&records](RecordNumber first, std::int32_t count, char* out) {
    ReadRecords(DataNew, first, records.data(), count);
    for (std::int32_t r = 0; r < count; ++r) {
      std::memcpy(out + static_cast<std::size_t>(r) * LogRecordOldSize,
                  records.data() + static_cast<std::size_t>(r) * LogRecordNewSize,
                  LogRecordOldSize);
    }
  };
  return StartOf(LeftoverOld, leftoverLength, LogRecordOldSize,
                 dataLength / static_cast<std::int64_t>(LogRecordNewSize), turnedBack);
}

}  // namespace

bool HeldByADataFile(int fileNumber) {
  const std::int64_t leftoverLength = FileLength(fileNumber);
  if (leftoverLength == 0) return true;
  DuplicateRecordFile(LeftoverOld, fileNumber, LogRecordOldSize);
  DuplicateRecordFile(LeftoverNew, fileNumber, LogRecordNewSize);
  bool held = false;
  for (const MatchingFile& file : ListDataFiles()) {
    if (!PassedOverText(file).empty()) continue;  // no data file: a link, a directory, ...
    if (TryOpenExistingRecordFile(DataOld, file.name, LogRecordOldSize) != 0) continue;
    DuplicateRecordFile(DataNew, DataOld, LogRecordNewSize);
    held = HeldBy(FileLength(DataOld), leftoverLength);
    CloseFile(DataNew);
    CloseFile(DataOld);
    if (held) break;
  }
  CloseFile(LeftoverNew);
  CloseFile(LeftoverOld);
  return held;
}
