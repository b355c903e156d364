#include "platform/file_cache_hints.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/loop_mounted_disk.h"

namespace {

// Dropping a range read for the last time takes exactly its pages out of the cache; the file's
// content is unchanged. Writeback started early changes no byte either. The file is on a disk
// file system of the test's own: a tmpfs keeps its pages in memory whatever it is told, since
// they are the only copy of the file.
TEST(FileCacheHints, DropTakesTheRangeOutOfTheCacheAndWritebackChangesNothing) {
  const LoopMountedDisk disk(32);
  if (!disk.mounted()) GTEST_SKIP() << "no disk file system of its own: " << disk.whyNot();
  std::string path = disk.path() + "/hints-XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // 8 MiB, of which the middle 4 MiB are dropped: whole cache units however large the system
  // makes them (up to 2 MiB each, aligned), so the range is dropped exactly.
  const std::size_t Pages = (8 << 20) / page;
  const std::size_t FirstDropped = Pages / 4, EndDropped = 3 * Pages / 4;
  std::string bytes(Pages * page, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  StartWriteback(fd, 0, bytes.size());
  ASSERT_EQ(fsync(fd), 0);  // clean pages: nothing keeps them in the cache but use
  std::string back(bytes.size(), '\0');
  ASSERT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(back == bytes);
  std::vector<bool> before = CachedPages(fd, Pages);
  ASSERT_EQ(std::count(before.begin(), before.end(), true), static_cast<long>(Pages))
      << "pages just read should be cached";

  DropCachedRange(fd, FirstDropped * page, (EndDropped - FirstDropped) * page);
  std::vector<bool> after = CachedPages(fd, Pages);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < Pages; ++i) {
    if (after[i] != (i < FirstDropped || i >= EndDropped)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "pages cached against the drop";
  ASSERT_EQ(pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(back == bytes);
  close(fd);
}

}  // namespace
