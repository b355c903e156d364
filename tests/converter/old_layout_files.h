// Old-layout test data and the expected conversion, computed record by record from the layout
// rules without the converter's code.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "datetime/date_to_day_number.h"

// Date texts of several kinds, valid and not, stored in some records' date field.
inline const std::string SampleDateTexts[] = {
    "12-31-99", "01/01/80", "02-29-96",           "12311999", "07/04/76",
    "13-01-90", "        ", std::string(8, '\0'), "2/3/1987", "00-00-00",
};

// count bytes of random records: random bytes (zeros included), with a sample date in the date
// field of about half the records.
inline std::string RandomOldLayoutBytes(std::size_t count, std::mt19937& random) {
  std::string bytes(count, '\0');
  std::uniform_int_distribution<int> byte(0, 255);
  for (char& b : bytes) b = static_cast<char>(byte(random));
  std::uniform_int_distribution<std::size_t> pick(0, 2 * std::size(SampleDateTexts) - 1);
  for (std::size_t start = 0; start + 16 <= count; start += 117) {
    std::size_t choice = pick(random);
    if (choice < std::size(SampleDateTexts)) bytes.replace(start + 8, 8, SampleDateTexts[choice]);
  }
  return bytes;
}

// What the conversion must produce: whole records plus a trailing piece of 59 bytes or more
// (zero-padded), each followed by its day number (little-endian) and 45 blanks.
inline std::string ExpectedNewLayout(const std::string& old) {
  std::size_t records = old.size() / 117 + (old.size() % 117 >= 59 ? 1 : 0);
  std::string converted;
  for (std::size_t r = 0; r < records; ++r) {
    std::string record = old.substr(r * 117, 117);
    record.resize(117, '\0');
    auto day = static_cast<std::uint16_t>(DateToDayNumber(record.substr(8, 8)));
    converted += record;
    converted += static_cast<char>(day & 0xFF);
    converted += static_cast<char>(day >> 8);
    converted += std::string(45, ' ');
  }
  return converted;
}
