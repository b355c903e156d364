#include "support/old_layout.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

const std::vector<std::string> SampleDateTexts = {
    "12-31-99",           "01/01/80", "02-29-96", "12311999", "07/04/76", "13-01-90", "        ",
    std::string(8, '\0'), "2/3/1987", "00-00-00", "12.31.65", "01-01-AB", "0:-01-80",
};

std::string RandomOldLayoutBytes(std::size_t count, std::mt19937& random) {
  std::string bytes(count, '\0');
  // Four bytes per draw keeps multi-megabyte files quick to make.
  for (std::size_t at = 0; at < count; at += 4) {
    std::uint32_t word = random();
    for (std::size_t k = 0; k < 4 && at + k < count; ++k) {
      bytes[at + k] = static_cast<char>(word >> (8 * k));
    }
  }
  std::uniform_int_distribution<std::size_t> pick(0, 2 * SampleDateTexts.size() - 1);
  for (std::size_t start = 0; start + 16 <= count; start += OldRecordBytes) {
    std::size_t choice = pick(random);
    if (choice < SampleDateTexts.size()) bytes.replace(start + 8, 8, SampleDateTexts[choice]);
  }
  return bytes;
}

namespace {

constexpr std::int16_t NoDate = -32768;

bool IsLeapOffset(int yearOffset) {
  return yearOffset % 4 == 0;  // 1900 and 2000 alike
}

int DaysInYear(int yearOffset) {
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

}  // namespace

std::int16_t ReferenceDayNumber(const std::string& text) {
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

std::size_t ConvertedLength(std::size_t oldLength) {
  std::size_t records = oldLength / OldRecordBytes + (oldLength % OldRecordBytes >= 59 ? 1 : 0);
  return records * NewRecordBytes;
}

std::string ReferenceConversion(const std::string& old) {
  std::string converted;
  converted.reserve(ConvertedLength(old.size()));
  for (std::size_t start = 0; converted.size() < ConvertedLength(old.size());
       start += OldRecordBytes) {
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

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(directory.c_str())) {
    while (dirent* entry = readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeTemporaryDirectory(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr) << "mkdtemp " << pattern;
  return made != nullptr ? std::string(made) : std::string();
}

void RemoveDirectoryTree(const std::string& directory) {
  if (directory.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(directory, error);
}
