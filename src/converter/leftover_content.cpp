#include "converter/leftover_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "converter/already_converted.h"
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
// The data file and the leftover read at any byte offset (a record length of one byte), for the
// old records appended to a converted file.
constexpr int DataBytes = 9;
constexpr int LeftoverBytes = 10;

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

// The forms of a converted file with old records appended (its first newRecords records in the
// new layout, whole old records after them), open as newNumber (records of 164 bytes) and
// byteNumber (of one byte): what a run makes of it (the new records as they are, the old ones
// converted) and what a revert makes of it (the new records turned back, the old ones as they
// are). Records are numbered from 1 in the form, as Forms numbers them.
class AppendedForms {
 public:
  AppendedForms(int newNumber, int byteNumber, std::int64_t newRecords)
      : newNumber_(newNumber), byteNumber_(byteNumber), newRecords_(newRecords) {}

  // The records of either form of a file of `length` bytes.
  std::int64_t Records(std::int64_t length) const {
    return newRecords_ + (length - newRecords_ * NewSize) / OldSize;
  }

  auto Converted() {
    return [this](RecordNumber first, std::int32_t count, char* out) {
      const std::int32_t kept = NewRecordsOf(first, count);
      if (kept > 0) ReadRecords(newNumber_, first, out, kept);
      const std::int32_t old = count - kept;
      if (old > 0) {
        char* converted = out + static_cast<std::size_t>(kept) * LogRecordNewSize;
        for (std::int32_t r = 0; r < old; ++r) {
          std::memcpy(converted + static_cast<std::size_t>(r) * LogRecordNewSize,
                      NewRecordStart.data(), LogRecordNewSize);
        }
        ConvertRecords(ReadOld(first + kept, old), converted, old);
      }
      return true;
    };
  }

  // As Forms::TurnedBack, for the new records; the old ones come as they are.
  auto TurnedBack(bool blankAddedText) {
    return [this, blankAddedText](RecordNumber first, std::int32_t count, char* out) {
      const std::int32_t kept = NewRecordsOf(first, count);
      if (kept > 0) {
        records_.resize(static_cast<std::size_t>(kept) * LogRecordNewSize);
        ReadRecords(newNumber_, first, records_.data(), kept);
        for (std::int32_t r = 0; r < kept; ++r) {
          const char* record = records_.data() + static_cast<std::size_t>(r) * LogRecordNewSize;
          if (blankAddedText && std::memcmp(record + AddedTextField.offset,
                                            NewRecordStart.data() + AddedTextField.offset,
                                            AddedTextField.width) != 0) {
            return false;
          }
          std::memcpy(out + static_cast<std::size_t>(r) * LogRecordOldSize, record,
                      LogRecordOldSize);
        }
      }
      const std::int32_t old = count - kept;
      if (old > 0) {
        std::memcpy(out + static_cast<std::size_t>(kept) * LogRecordOldSize,
                    ReadOld(first + kept, old), static_cast<std::size_t>(old) * LogRecordOldSize);
      }
      return true;
    };
  }

 private:
  // Of the form's records first to first + count - 1, how many are new records of the file.
  std::int32_t NewRecordsOf(RecordNumber first, std::int32_t count) const {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(newRecords_ - (static_cast<std::int64_t>(first) - 1), 0, count));
  }

  // The file's old records that are the form's records first to first + count - 1 (all after
  // its new ones); past the end of the file, zero bytes.
  const char* ReadOld(RecordNumber first, std::int32_t count) {
    old_.resize(static_cast<std::size_t>(count) * LogRecordOldSize);
    const std::int64_t at =
        newRecords_ * NewSize + (static_cast<std::int64_t>(first) - 1 - newRecords_) * OldSize;
    ReadRecords(byteNumber_, static_cast<RecordNumber>(at + 1), old_.data(),
                static_cast<std::int32_t>(old_.size()));
    return old_.data();
  }

  int newNumber_;
  int byteNumber_;
  std::int64_t newRecords_;
  std::string old_;
  std::string records_;
};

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
