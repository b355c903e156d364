/*
 * Fills a buffer with random bytes, then writes sample date texts over the date field of some
 * records.
 */
#include "support/old_layout.h"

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
  // The range is twice the number of samples: with 13 texts it draws 0 to 25, and 13 or more
  // leaves the random bytes alone.
  std::uniform_int_distribution<std::size_t> pick(0, 2 * SampleDateTexts.size() - 1);
  // A cut-off last record gets a text only if its whole date field fits.
  for (std::size_t start = 0; start + 16 <= count; start += OldRecordBytes) {
    std::size_t choice = pick(random);
    if (choice < SampleDateTexts.size()) bytes.replace(start + 8, 8, SampleDateTexts[choice]);
  }
  return bytes;
}
