// The content compared at the replacement: through a FUSE view of its directory (bindfs), where
// the kernel cannot vouch for the other openers, an edit made by the real path, its modification
// time put back, shows even though the file's pages were read through the view before; on a
// disk, the conversion keeps the pages it read in the cache for the comparison, which, the last
// reading, takes them all out again and still sees an edit made after it.
#include "replacement/watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "replacement/replacement_test_files.h"
#include "support/files.h"
#include "support/loop_mounted_disk.h"
#include "support/open_record_file.h"
#include "support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;

bool Quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Watch, AnEditByAnotherPathShowsInTheContentComparedThroughAFuseView) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a FUSE view";
  if (!Quietly("command -v bindfs")) GTEST_SKIP() << "bindfs is not installed";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
  const TemporaryDirectory work("znu-watch");
  const std::string real = work / "real";
  const std::string view = work / "view";
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(view.c_str(), 0755), 0);
  if (!Quietly("bindfs " + real + " " + view)) GTEST_SKIP() << "bindfs could not mount";
  WriteFileBytes(real + "/D.LGD", std::string(117 * 40, 'o'));

  // In the view, as a run there: its scratch file beside the data file.
  const int cwd = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(cwd, 0);
  ASSERT_EQ(chdir(view.c_str()), 0);
  OpenExistingRecordFile(1, "D.LGD", 117);
  ASSERT_EQ(WatchDataFile(1), LeftAlone::No);
  const RecordFileEntry& data = OpenRecordFileEntry(1, CallSite::Current());
  // The pages, read through the view by the conversion, which adds up the checksum compared.
  ASSERT_EQ(CreateScratchRecordFile(2, "S.TMP", 117, 1), LeftAlone::No);
  ReserveRecords(2, 40);
  const auto copy = [](const char* source, char* target, std::int32_t count) {
    std::memcpy(target, source, static_cast<std::size_t>(count) * 117);
  };
  ASSERT_TRUE(TransformRecords(1, 2, 40, RecordTransform{copy, {}}));
  AbandonScratchFile(2);
  EXPECT_TRUE(DataFileContentUnchanged(data));

  const int other = open((real + "/D.LGD").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  struct stat before {};
  ASSERT_EQ(fstat(other, &before), 0);
  ASSERT_EQ(pwrite(other, "EDIT", 4, 117 * 3), 4);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(other, times), 0);
  close(other);
  EXPECT_FALSE(DataFileContentUnchanged(data)) << "the edit by the real path is seen";
  CloseAllFiles();
  ASSERT_EQ(fchdir(cwd), 0);
  close(cwd);

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (umount2(view.c_str(), 0) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  umount2(view.c_str(), MNT_DETACH);
}

TEST(Watch, TheComparisonTakesThePagesTheConversionKeptOutOfTheCache) {
  const LoopMountedDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << "no disk file system of its own: " << disk.whyNot();
  // Blocks enough for several workers, the last one short.
  constexpr std::int64_t Records = 7 * 8192 + 100;
  std::string bytes(static_cast<std::size_t>(Records * 117), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 117);
  WriteFileBytes(disk.path() + "/D.LGD", bytes);
  const int cwd = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(cwd, 0);
  ASSERT_EQ(chdir(disk.path().c_str()), 0);
  OpenExistingRecordFile(1, "D.LGD", 117);
  RecordFileEntry& data = OpenRecordFileEntry(1, CallSite::Current());
  ASSERT_EQ(fsync(data.handle), 0);  // clean pages: nothing keeps them in the cache but use
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (bytes.size() + page - 1) / page;
  const auto cachedPages = [&] {
    const std::vector<bool> cached = CachedPages(data.handle, pages);
    return static_cast<std::size_t>(std::count(cached.begin(), cached.end(), true));
  };
  ASSERT_EQ(posix_fadvise(data.handle, 0, 0, POSIX_FADV_DONTNEED), 0);
  ASSERT_EQ(cachedPages(), 0u);
  // A file whose time cannot show a change: its content is compared.
  data.contentChecked = true;
  ASSERT_EQ(CreateScratchRecordFile(2, "S.TMP", 117, 1), LeftAlone::No);
  ReserveRecords(2, Records);
  const auto copy = [](const char* source, char* target, std::int32_t count) {
    std::memcpy(target, source, static_cast<std::size_t>(count) * 117);
  };
  ASSERT_TRUE(TransformRecords(1, 2, Records, RecordTransform{copy, {}}));
  AbandonScratchFile(2);
  EXPECT_EQ(cachedPages(), pages) << "the conversion keeps what it read for the comparison";
  EXPECT_TRUE(DataFileContentUnchanged(data));
  EXPECT_EQ(cachedPages(), 0u) << "the comparison leaves none of the file's pages cached";

  const int other = open("D.LGD", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "EDIT", 4, 117 * 8192 * 5 + 3), 4);
  close(other);
  EXPECT_FALSE(DataFileContentUnchanged(data)) << "an edit after the pages left is seen";
  CloseAllFiles();
  ASSERT_EQ(fchdir(cwd), 0);
  close(cwd);
}

// At a file's turn: a file another program holds open for writing is in use, and no read lease
// is had on it (none can be beside a writer: the refusal itself says the file is in use); a
// file nobody holds is not, and the run's read lease is taken to see any later opening.
TEST(Watch, AFileAnotherProgramWritesIsInUseAtItsTurn) {
  const TemporaryDirectory directory;
  const struct {
    const char* what;
    bool writer;
  } cases[] = {{"held open for writing by another process", true}, {"held by nobody", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = directory.path() + "/W.LGD";
    WriteFileBytes(path, std::string(117 * 3, 'w'));
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t writer = -1;
    if (c.writer) {
      writer = fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        char byte = open(path.c_str(), O_WRONLY | O_APPEND) >= 0 ? 'W' : 'x';
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        _exit(read(release[0], &byte, 1) < 0 ? 1 : 0);
      }
      char opened = 0;
      ASSERT_EQ(read(ready[0], &opened, 1), 1);
      ASSERT_EQ(opened, 'W') << "the other process opened the file for writing";
    }
    const int handle = open(path.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0);
    FileIdentity identity;
    ASSERT_EQ(FileHandleIdentity(handle, identity), FileError::None);
    bool leased = false;
    EXPECT_EQ(OpenElsewhereNow(handle, identity, &leased), c.writer);
    EXPECT_EQ(leased, !c.writer);
    close(handle);
    if (writer > 0) {
      ASSERT_EQ(write(release[1], "x", 1), 1);
      int status = -1;
      ASSERT_EQ(waitpid(writer, &status, 0), writer);
      EXPECT_EQ(status, 0);
    }
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

}  // namespace
