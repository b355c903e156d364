#include "platform/content_checksum.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/loop_mounted_disk.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

constexpr std::size_t Chunk = 4096;

std::uint64_t ChecksumOfFile(const std::string& path, int readers = 1) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::uint64_t sum = 0;
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ChunkedContentChecksum(fd, ContentChunks{0, 1, Chunk}, sum, readers), FileError::None);
  close(fd);
  return sum;
}

// The chunks' checksums worked out from the bytes in memory, in the order given.
std::uint64_t SumOfChunks(const std::string& bytes, const std::vector<std::size_t>& order) {
  std::uint64_t sum = 0;
  for (std::size_t index : order) {
    const std::size_t from = index * Chunk;
    sum += ChunkChecksum(bytes.data() + from, std::min(Chunk, bytes.size() - from), index);
  }
  return sum;
}

// Whatever order and however many readers the chunks are worked out in, the sum is the file's
// checksum: for lengths around the chunk size and the word size, read by 1 to 8 threads.
TEST(ChunkedContentChecksum, TheChunksAddUpToTheFilesChecksumInAnyOrder) {
  std::mt19937 random(TestSeed());
  TemporaryDirectory directory("znu-checksum");
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                             Chunk - 1, Chunk, Chunk + 1, 3 * Chunk, 5 * Chunk + 13}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    WriteFileBytes(directory / "F", bytes);
    std::vector<std::size_t> order((length + Chunk - 1) / Chunk);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (int readers = 1; readers <= 8; ++readers) {
      SCOPED_TRACE(readers);
      EXPECT_EQ(ChecksumOfFile(directory / "F", readers), SumOfChunks(bytes, order));
    }
  }
}

// Each change a file can undergo without its size and time telling changes the checksum.
TEST(ChunkedContentChecksum, EveryKindOfChangeShows) {
  std::mt19937 random(TestSeed());
  TemporaryDirectory directory("znu-checksum");
  // The last chunk of 13 whole words and 6 bytes: whole words after the last four.
  std::string original(3 * Chunk + 110, '\0');
  for (char& c : original) c = static_cast<char>(random());
  WriteFileBytes(directory / "F", original);
  const std::uint64_t before = ChecksumOfFile(directory / "F");
  struct Change {
    const char* what;
    std::string (*make)(std::string);
  };
  const std::vector<Change> changes = {
      {"first byte", [](std::string b) { return b[0] ^= 1, b; }},
      {"a byte in the middle of a word", [](std::string b) { return b[Chunk + 3] ^= 0x80, b; }},
      {"a byte of the last whole word", [](std::string b) { return b[3 * Chunk + 96] ^= 1, b; }},
      {"last byte", [](std::string b) { return b.back() ^= 1, b; }},
      {"two chunks swapped",
       [](std::string b) {
         std::swap_ranges(b.begin(), b.begin() + Chunk, b.begin() + Chunk);
         return b;
       }},
      {"two words swapped",
       [](std::string b) {
         std::swap_ranges(b.begin(), b.begin() + 8, b.begin() + 8);
         return b;
       }},
      {"a zero byte added", [](std::string b) { return b + '\0'; }},
      {"cut by one byte", [](std::string b) { return b.pop_back(), b; }},
      {"all zero bytes of the same length",
       [](std::string b) { return std::string(b.size(), '\0'); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::string changed = change.make(original);
    ASSERT_NE(changed, original);
    WriteFileBytes(directory / "F", changed);
    EXPECT_NE(ChecksumOfFile(directory / "F"), before);
  }
}

// The last reading of a file (AfterSumming::Drop) leaves none of its pages in the cache, with
// the same checksum, for chunks that are no whole number of pages (two of them meet inside a
// page), in one region and in two, over one reader and several; a reading kept for later
// leaves every page there. On a disk file system of the test's own: a tmpfs keeps its pages
// whatever it is told.
TEST(ChunkedContentChecksum, TheLastReadingLeavesNoPageOfTheFileInTheCache) {
  const LoopMountedDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << "no disk file system of its own: " << disk.whyNot();
  std::mt19937 random(TestSeed());
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::string bytes(9 * 1024 * 1024 + 13, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string path = disk.path() + "/F";
  WriteFileBytes(path, bytes);
  const std::size_t pages = (bytes.size() + page - 1) / page;
  const struct {
    const char* what;
    ContentChunks chunks;
  } cases[] = {
      {"one region", ContentChunks{0, 1, 117 * 2500}},
      {"two regions", ContentChunks{117 * 7001, 117 * 2500, 164 * 2000}},
  };
  for (const auto& c : cases) {
    for (int readers = 1; readers <= 8; ++readers) {
      for (AfterSumming after : {AfterSumming::KeepCached, AfterSumming::Drop}) {
        const bool drop = after == AfterSumming::Drop;
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(readers) + " readers" +
                     (drop ? ", dropped" : ", kept"));
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fsync(fd), 0);  // clean pages: nothing keeps them in the cache but use
        std::uint64_t expected = 0;
        ASSERT_EQ(ChunkedContentChecksum(fd, c.chunks, expected), FileError::None);
        std::vector<bool> cached = CachedPages(fd, pages);
        ASSERT_EQ(std::count(cached.begin(), cached.end(), true), static_cast<long>(pages))
            << "pages just read should be cached";
        std::uint64_t sum = 0;
        EXPECT_EQ(ChunkedContentChecksum(fd, c.chunks, sum, readers, after), FileError::None);
        EXPECT_EQ(sum, expected);
        cached = CachedPages(fd, pages);
        EXPECT_EQ(std::count(cached.begin(), cached.end(), true),
                  drop ? 0 : static_cast<long>(pages));
        close(fd);
      }
    }
  }
}

}  // namespace
