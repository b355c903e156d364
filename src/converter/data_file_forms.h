// The forms of a data file: its records as they are, converted, turned back (and so for a
// converted file with old records appended), made block by block, and whether a file is the
// start of one of them. What the leftovers' judgement (leftover_content.h) compares a file with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/record_files.h"
#include "converter/convert_file.h"
#include "converter/log_records.h"

// The records compared at a time.
constexpr std::int64_t FormBlockRecords = 1024;

// Each byte is the other's or zero: not yet written where it differs.
inline bool SameOrUnwritten(const char* mine, const char* theirs, std::size_t count) {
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
  std::string compared(static_cast<std::size_t>(FormBlockRecords) * recordLength, '\0');
  std::string made(compared.size(), '\0');
  for (std::int64_t done = 0; done < records;) {
    const auto count = static_cast<std::int32_t>(std::min(FormBlockRecords, records - done));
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
