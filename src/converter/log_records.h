// The two record layouts of the data files: plain sequences of fixed-length records with no
// header. LogRecordOld is the layout before the upgrade, LogRecordNew the one after it: the
// same 117 bytes, then the record's day number and a blank text field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datetime/date_to_day_number.h"

struct RecordField {
  std::size_t offset;
  std::size_t width;
};

// Fields 1 to 13, the same in both layouts. Text fields are fixed-width raw bytes.
constexpr RecordField LogFields[] = {
    {0, 8},  {8, 8},  {16, 5},  {21, 8}, {29, 3}, {32, 3},  {35, 12},
    {47, 1}, {48, 1}, {49, 15}, {64, 2}, {66, 6}, {72, 45},
};
constexpr RecordField DateTextField = LogFields[1];  // month, day, year as text

constexpr std::size_t LogRecordOldSize = 117;

// The number of old-layout records a file of `length` bytes converts to: the length divided by
// 117, rounded to the nearest whole number (117 is odd, so there is no tie). A trailing piece of
// up to 58 bytes is dropped; one of 59 to 116 bytes counts as one more record, its missing bytes
// read as zero bytes.
constexpr std::int64_t OldRecordCountOfLength(std::int64_t length) {
  return (length + static_cast<std::int64_t>(LogRecordOldSize / 2)) /
         static_cast<std::int64_t>(LogRecordOldSize);
}

// Added by the new layout: a 16-bit little-endian day number and a text field of blanks.
constexpr RecordField DayNumberField = {117, 2};
constexpr RecordField AddedTextField = {119, 45};

constexpr std::size_t LogRecordNewSize = 164;

// The whole new-layout records of a file of `length` bytes; a trailing piece is no record.
constexpr std::int64_t NewRecordCountOfLength(std::int64_t length) {
  return length / static_cast<std::int64_t>(LogRecordNewSize);
}

struct LogRecordOld {
  char bytes[LogRecordOldSize];
};

struct LogRecordNew {
  char bytes[LogRecordNewSize];
};

// The day-number field holds a 16-bit two's-complement number, low byte first.
inline void StoreDayNumber(LogRecordNew& record, DayNumber day) {
  auto bits = static_cast<std::uint16_t>(day);
  record.bytes[DayNumberField.offset] = static_cast<char>(bits & 0xFF);
  record.bytes[DayNumberField.offset + 1] = static_cast<char>(bits >> 8);
}

inline DayNumber StoredDayNumber(const LogRecordNew& record) {
  auto low = static_cast<unsigned char>(record.bytes[DayNumberField.offset]);
  auto high = static_cast<unsigned char>(record.bytes[DayNumberField.offset + 1]);
  return static_cast<DayNumber>(static_cast<std::uint16_t>(high << 8 | low));
}

consteval bool FieldsAreContiguous() {
  std::size_t next = 0;
  for (const RecordField& field : LogFields) {
    if (field.offset != next) return false;
    next += field.width;
  }
  return next == LogRecordOldSize;
}
static_assert(FieldsAreContiguous());
static_assert(DateTextField.width == 8);
static_assert(LogFields[12].offset + LogFields[12].width == LogRecordOldSize);
static_assert(DayNumberField.offset == LogRecordOldSize);
static_assert(AddedTextField.offset + AddedTextField.width == LogRecordNewSize);
static_assert(sizeof(LogRecordOld) == LogRecordOldSize && sizeof(LogRecordNew) == LogRecordNewSize);
