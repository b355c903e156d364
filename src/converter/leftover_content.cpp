#include "converter/leftover_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "converter/convert_file.h"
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

constexpr std::int64_t BlockRecords = 1024;

// Each byte is the other's or zero: not yet written where it differs.
bool SameOrUnwritten(const char* mine, const char* theirs, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (mine[i] != theirs[i] && mine[i] != 0) return false;
  }
  return true;
}

// Zero bytes in the file compared: not yet written (a kill may stop a write anywhere, and the
// blocks of a conversion are not always written in order), or compared as any others.
enum class ZeroRecords { NotYetWritten, Compared };

// Whether the file open as number (length bytes, records of recordLength) is the start of
// formRecords records of that length that makeForm makes, block by block:
// makeForm(first, count, out) writes records first to first + count - 1 (counted from 1). A
// last record cut short is compared as far as it goes.
template <class MakeForm>
bool StartOf(int number, std::int64_t length, std::size_t recordLength, std::int64_t formRecords,
             ZeroRecords zeros, MakeForm makeForm) {
  const auto size = static_cast<std::int64_t>(recordLength);
  const std::int64_t records = (length + size - 1) / size;
  if (records > formRecords) return false;
  std::string compared(static_cast<std::size_t>(BlockRecords) * recordLength, '\0');
  std::string made(compared.size(), '\0');
  for (std::int64_t done = 0; done < records;) {
    const auto count = static_cast<std::int32_t>(std::min(BlockRecords, records - done));
    ReadRecords(number, static_cast<RecordNumber>(done + 1), compared.data(), count);
    if (!makeForm(static_cast<RecordNumber>(done + 1), count, made.data())) return false;
    for (std::int32_t r = 0; r < count; ++r) {
      const std::int64_t start = (done + r) * size;
      const auto bytes = static_cast<std::size_t>(std::min(size, length - start));
      const char* mine = compared.data() + static_cast<std::size_t>(r) * recordLength;
      const char* theirs = made.data() + static_cast<std::size_t>(r) * recordLength;
      if (std::memcmp(mine, theirs, bytes) == 0) continue;
      if (zeros == ZeroRecords::Compared || !SameOrUnwritten(mine, theirs, bytes)) return false;
    }
    done += count;
  }
  return true;
}

// The forms of a file, made of its records: as they are, converted, turned back. Each makes
// records first to first + count - 1 of the form from the file open as oldNumber (records of
// 117 bytes) or newNumber (164 bytes), which read as zero bytes past the end: the conversion's
// last piece of 59 bytes or more is padded so too.
class Forms {
 public:
  Forms(int oldNumber, int newNumber) : oldNumber_(oldNumber), newNumber_(newNumber) {}

  auto Itself() {
    return [this](RecordNumber first, std::int32_t count, char* out) {
      ReadRecords(oldNumber_, first, out, count);
      return true;
    };
  }

  auto Converted() {
    return [this](RecordNumber first, std::int32_t count, char* out) {
      old_.resize(static_cast<std::size_t>(count) * LogRecordOldSize);
      ReadRecords(oldNumber_, first, old_.data(), count);
      for (std::int32_t r = 0; r < count; ++r) {
        std::memcpy(out + static_cast<std::size_t>(r) * LogRecordNewSize, NewRecordStart.data(),
                    LogRecordNewSize);
      }
      ConvertRecords(old_.data(), out, count);
      return true;
    };
  }

  // With blankAddedText, a record whose added text is in use ends the comparison: the text is
  // not in the form.
  auto TurnedBack(bool blankAddedText) {
    return [this, blankAddedText](RecordNumber first, std::int32_t count, char* out) {
      records_.resize(static_cast<std::size_t>(count) * LogRecordNewSize);
      ReadRecords(newNumber_, first, records_.data(), count);
      for (std::int32_t r = 0; r < count; ++r) {
        const char* record = records_.data() + static_cast<std::size_t>(r) * LogRecordNewSize;
        if (blankAddedText &&
            std::memcmp(record + AddedTextField.offset,
                        NewRecordStart.data() + AddedTextField.offset, AddedTextField.width) != 0) {
          return false;
        }
        std::memcpy(out + static_cast<std::size_t>(r) * LogRecordOldSize, record, LogRecordOldSize);
      }
      return true;
    };
  }

 private:
  int oldNumber_;
  int newNumber_;
  std::string old_;
  std::string records_;
};

constexpr auto OldSize = static_cast<std::int64_t>(LogRecordOldSize);
constexpr auto NewSize = static_cast<std::int64_t>(LogRecordNewSize);

// The data file open as DataOld and DataNew (dataLength bytes) holds every byte of the leftover
// (leftoverLength bytes, open as LeftoverOld and LeftoverNew).
bool HeldBy(std::int64_t dataLength, std::int64_t leftoverLength) {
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
  return leftoverLength % NewSize == 0 && dataLength == records * OldSize &&
         StartOf(DataOld, dataLength, LogRecordOldSize, records, ZeroRecords::Compared,
                 leftover.TurnedBack(true));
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

Text LeftoverScreenText(LeftoverFate fate) {
  switch (fate) {
    case LeftoverFate::Removed:
      break;
    case LeftoverFate::HoldsData:
      return "  HOLDS DATA NO DATA FILE HOLDS - KEPT";
    case LeftoverFate::NotARunsLeftover:
      return "  NOT KNOWN AS A RUN'S LEFTOVER - KEPT";
    case LeftoverFate::HasAnotherName:
      return "  HAS ANOTHER NAME - KEPT";
    case LeftoverFate::AnotherUsers:
      return "  ANOTHER USER'S - KEPT";
  }
  return Text();
}

Text LeftoverState(LeftoverFate fate) {
  switch (fate) {
    case LeftoverFate::Removed:
      return "left by a run or revert cut short";
    case LeftoverFate::HoldsData:
      return "holds data no data file holds";
    case LeftoverFate::NotARunsLeftover:
      return "not known as a run's leftover";
    case LeftoverFate::HasAnotherName:
      return "has another name";
    case LeftoverFate::AnotherUsers:
      break;
  }
  return "another user's";
}
