#include "platform/file_entries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system_calls.h"
#include "support/test_files.h"

namespace {

// What the syncs of directories did, recorded through the file operations' seam: the paths
// opened and the inodes of the descriptors synced.
std::vector<std::string> Opened;
std::vector<ino_t> Synced;
int FileSystemLooks = 0;

class KeptDirectory : public InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    Opened.clear();
    Synced.clear();
    FileCalls.open = [](const char* path, int flags, mode_t mode) {
      Opened.push_back(path);
      return SystemFileCalls.open(path, flags, mode);
    };
    FileSystemLooks = 0;
    FileCalls.fstatfs = [](int fd, struct statfs* info) {
      ++FileSystemLooks;
      return SystemFileCalls.fstatfs(fd, info);
    };
    FileCalls.fsync = [](int fd) {
      struct stat info {};
      SystemFileCalls.fstat(fd, &info);
      Synced.push_back(info.st_ino);
      return SystemFileCalls.fsync(fd);
    };
  }
  void TearDown() override {
    ForgetKeptDirectory();
    FileCalls = SystemFileCalls;
    InTempDirectory::TearDown();
  }
};

ino_t InodeOf(const char* path) {
  struct stat info {};
  EXPECT_EQ(stat(path, &info), 0) << path;
  return info.st_ino;
}

// While a directory is kept, its syncs open nothing and sync that very directory; any other
// directory's sync opens that one and syncs it; once forgotten, the kept one is opened again
// for each sync.
TEST_F(KeptDirectory, SyncsOfTheKeptDirectoryGoThroughItsOneHandle) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  const ino_t here = InodeOf(".");
  const ino_t sub = InodeOf("sub");
  KeepDirectoryOpen(".");
  ASSERT_EQ(Opened.size(), 1u);
  Opened.clear();
  const struct {
    const char* what;
    const char* directory;
    bool opens;
    ino_t synced;
  } cases[] = {
      {"the kept directory", ".", false, here},
      {"the kept directory again", ".", false, here},
      {"another directory", "sub", true, sub},
      {"the kept directory after another", ".", false, here},
  };
  for (const auto& c : cases) {
    Opened.clear();
    Synced.clear();
    EXPECT_EQ(SyncDirectory(c.directory), FileError::None) << c.what;
    EXPECT_EQ(Opened.size(), c.opens ? 1u : 0u) << c.what;
    ASSERT_EQ(Synced.size(), 1u) << c.what;
    EXPECT_EQ(Synced[0], c.synced) << c.what;
  }
  ForgetKeptDirectory();
  Opened.clear();
  Synced.clear();
  EXPECT_EQ(SyncDirectory("."), FileError::None);
  EXPECT_EQ(Opened, std::vector<std::string>{"."});
  EXPECT_EQ(Synced, std::vector<ino_t>{here});

  // A directory that cannot be opened is not kept: its syncs fail as they did.
  KeepDirectoryOpen("missing");
  EXPECT_EQ(SyncDirectory("missing"), FileError::NotFound);
}

// The kept directory's look is taken once while it is kept, whatever the number of asks: its
// device and its file system's answer. Another directory, or one no longer kept, has none; a
// directory kept anew is looked at anew.
TEST_F(KeptDirectory, ItsLookIsTakenOnceWhileItIsKept) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  struct stat here {};
  ASSERT_EQ(stat(".", &here), 0);
  const bool seenHere = KernelSeesEveryOpenerIn(".");
  FileSystemLooks = 0;
  KeepDirectoryOpen(".");
  for (int ask = 0; ask < 3; ++ask) {
    std::uint64_t device = 0;
    bool seen = !seenHere;
    EXPECT_TRUE(KeptDirectoryLook(".", device, seen)) << ask;
    EXPECT_EQ(device, here.st_dev) << ask;
    EXPECT_EQ(seen, seenHere) << ask;
  }
  EXPECT_EQ(FileSystemLooks, 1);
  std::uint64_t device = 0;
  bool seen = false;
  EXPECT_FALSE(KeptDirectoryLook("sub", device, seen)) << "not the kept directory";
  ForgetKeptDirectory();
  EXPECT_FALSE(KeptDirectoryLook(".", device, seen)) << "no longer kept";
  KeepDirectoryOpen("sub");
  EXPECT_TRUE(KeptDirectoryLook("sub", device, seen));
  EXPECT_EQ(device, here.st_dev);
  EXPECT_EQ(FileSystemLooks, 2) << "the directory kept anew is looked at anew";
}

}  // namespace
