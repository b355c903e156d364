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

std::vector<std::string> ListingOrder(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(directory.c_str())) {
    while (dirent* entry = readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
  }
  return names;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names = ListingOrder(directory);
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
