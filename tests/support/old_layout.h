// Old-layout data for tests and the one reference conversion: the bytes a correct upgrade makes
// of given old bytes, derived here from the record and date rules without the program's code, so
// a fault there cannot hide in the expectation. ReferenceDayNumber is the only day-number oracle
// of the tests and fuzz targets. Free of any test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

constexpr std::size_t OldRecordBytes = 117;
constexpr std::size_t NewRecordBytes = 164;

// Date texts of several kinds, valid and not, including corners of the date rules.
extern const std::vector<std::string> SampleDateTexts;

// count bytes of random old-layout records: random bytes (zeros included), a sample date text
// in the date field (bytes 8-15) of about half the records.
std::string RandomOldLayoutBytes(std::size_t count, std::mt19937& random);

// The reference rule, inline and free of test-framework code so that fuzz targets can use it.
namespace reference_rule {

constexpr std::int16_t NoDate = -32768;

inline bool IsLeapOffset(int yearOffset) {
  return yearOffset % 4 == 0;  // 1900 and 2000 alike
}

inline int DaysInYear(int yearOffset) {
  return IsLeapOffset(yearOffset) ? 366 : 365;
}

// The text read character by character: one digit may be preceded by one "/" or "-" and then
// one "."; the digit's value is its code minus 48 in 8 bits.
struct DigitReader {
  const std::string& text;
  std::size_t at = 0;

  bool Next(unsigned& value) {
    if (at == text.size()) return false;
    unsigned char c = static_cast<unsigned char>(text[at++]);
    if (c == '/' || c == '-') {
      if (at == text.size()) return false;
      c = static_cast<unsigned char>(text[at++]);
    }
    if (c == '.') {
      if (at == text.size()) return false;
      c = static_cast<unsigned char>(text[at++]);
    }
    value = (c + 256u - 48u) % 256u;
    return true;
  }

  bool Pair(unsigned& value) {
    unsigned tens = 0;
    unsigned ones = 0;
    if (!Next(tens) || !Next(ones)) return false;
    value = (10 * tens + ones) % 256u;
    return true;
  }
};

}  // namespace reference_rule

// The day number of a date text (1 January 1980 is day 1), -32768 for a text that is no date.
inline std::int16_t ReferenceDayNumber(const std::string& text) {
  using namespace reference_rule;
  if (text.empty()) return NoDate;
  DigitReader reader{text};
  unsigned month = 0;
  unsigned day = 0;
  unsigned century = 0;
  if (!reader.Pair(month) || month < 1 || month > 12) return NoDate;
  if (!reader.Pair(day) || day < 1 || day > 31) return NoDate;
  if (!reader.Pair(century)) return NoDate;
  int yearOffset = static_cast<int>(century);  // a two-digit year is always 1900 + YY
  if (reader.at < text.size()) {
    unsigned low = 0;
    if (!reader.Pair(low)) return NoDate;
    unsigned year = (century * 100 + low) % 65536u;
    if (year < 1900 || year > 2065) return NoDate;
    yearOffset = static_cast<int>(year) - 1900;
  }
  // Days counted whole years at a time from 1 January 1980, then wrapped to 16 bits.
  static constexpr int DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long days = 0;
  for (int y = 80; y < yearOffset; ++y) days += DaysInYear(y);
  for (int y = yearOffset; y < 80; ++y) days -= DaysInYear(y);
  days += DaysBefore[month - 1] + static_cast<long>(day);
  if (IsLeapOffset(yearOffset) && month > 2) days += 1;
  auto bits = static_cast<std::uint16_t>(static_cast<unsigned long>(days) & 0xFFFFu);
  return static_cast<std::int16_t>(bits);
}

// The length of the conversion of an old file of the given length: a trailing piece of 59
// bytes or more counts as one more record, a shorter one is dropped.
inline std::size_t ConvertedLength(std::size_t oldLength) {
  std::size_t records = oldLength / OldRecordBytes + (oldLength % OldRecordBytes >= 59 ? 1 : 0);
  return records * NewRecordBytes;
}

// The new layout of old bytes: each record (the last one zero-padded) followed by its day
// number (little-endian) and 45 blanks.
inline std::string ReferenceConversion(const std::string& old) {
  std::string converted;
  std::size_t length = ConvertedLength(old.size());
  converted.reserve(length);
  for (std::size_t start = 0; converted.size() < length; start += OldRecordBytes) {
    std::string record = old.substr(start, OldRecordBytes);
    record.resize(OldRecordBytes, '\0');
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(record.substr(8, 8)));
    converted += record;
    converted += static_cast<char>(day & 0xFF);
    converted += static_cast<char>(day >> 8);
    converted.append(45, ' ');
  }
  return converted;
}

// A converted file with whole old records appended, as an old logbook program leaves it when it
// takes the converted file for its own: every appended record dated `date`, and no 164-byte
// piece of the appended records holding its own day number by chance.
inline std::string WithOldRecordsAppended(const std::string& converted, std::string old,
                                          const std::string& date = "12-31-99") {
  old.resize(old.size() / OldRecordBytes * OldRecordBytes);
  for (std::size_t at = 0; at < old.size(); at += OldRecordBytes) old.replace(at + 8, 8, date);
  std::string bytes = converted + old;
  for (std::size_t at = converted.size(); at + NewRecordBytes <= bytes.size();
       at += NewRecordBytes) {
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(at + 8, 8)));
    if (static_cast<unsigned char>(bytes[at + 117]) == (day & 0xFF) &&
        static_cast<unsigned char>(bytes[at + 118]) == (day >> 8)) {
      bytes[at + 118] = static_cast<char>(bytes[at + 118] ^ 0x40);
    }
  }
  return bytes;
}

// What a run followed by a revert gives back of old bytes: the whole records as they were; a
// trailing piece of up to 58 bytes is gone, a longer one comes back padded with zero bytes to a
// whole record. Said here from the record rule alone, not through the reference conversion.
inline std::string ReferenceRoundTrip(const std::string& old) {
  const std::size_t whole = old.size() / OldRecordBytes * OldRecordBytes;
  const std::size_t piece = old.size() - whole;
  if (piece < 59) return old.substr(0, whole);
  return old + std::string(OldRecordBytes - piece, '\0');
}

// The old layout of bytes in the new one, as a revert makes it: the first 117 bytes of each
// whole 164-byte record.
inline std::string ReferenceRevert(const std::string& converted) {
  std::string old;
  for (std::size_t start = 0; start + NewRecordBytes <= converted.size(); start += NewRecordBytes) {
    old += converted.substr(start, OldRecordBytes);
  }
  return old;
}

// Files of random old-layout records by name, and what a run makes of each (the reference
// conversion) and a revert after it.
struct ReferenceFiles {
  std::map<std::string, std::string> old, converted, reverted;
};

// The files, each of `files` an object with a name and a length in bytes, made in their order.
template <typename Named>
ReferenceFiles MakeReferenceFiles(const Named& files, std::mt19937& random) {
  ReferenceFiles made;
  for (const auto& file : files) {
    const std::string& old = made.old[file.name] = RandomOldLayoutBytes(file.length, random);
    made.converted[file.name] = ReferenceConversion(old);
    made.reverted[file.name] = ReferenceRevert(made.converted[file.name]);
  }
  return made;
}
