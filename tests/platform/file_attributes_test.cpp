#include "platform/file_attributes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system_calls.h"
#include "support/test_files.h"

namespace {

// A file system whose status does not say whether a file is immutable or append-only, made
// through the seam: the status with those two taken out of its mask and its attributes.
int StatusWithoutFlags(int directory, const char* path, int flags, unsigned mask,
                       struct statx* info) {
  const int result = SystemFileCalls.statx(directory, path, flags, mask, info);
  if (result == 0) {
    info->stx_attributes_mask &=
        ~static_cast<std::uint64_t>(STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
    info->stx_attributes &= ~static_cast<std::uint64_t>(STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
  }
  return result;
}

class FixedInPlace : public InTempDirectory {
 protected:
  void TearDown() override {
    FileCalls = SystemFileCalls;
    InTempDirectory::TearDown();
  }
};

bool SetFlags(const char* path, int flags) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  const bool done = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

// An immutable or append-only file is fixed in place, and a plain one is not, whether the file
// system says so in a file's status or only in its flags.
TEST_F(FixedInPlace, ImmutableAndAppendOnlyFilesAreFixedWhereverTheFlagsAreTold) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for file flags";
  const struct {
    const char* what;
    int flag;  // FS_IOC_SETFLAGS flag, 0 for none
  } files[] = {
      {"immutable", FS_IMMUTABLE_FL},
      {"append-only", FS_APPEND_FL},
      {"plain", 0},
  };
  for (const bool statusTells : {true, false}) {
    for (const auto& file : files) {
      SCOPED_TRACE(std::string(file.what) +
                   (statusTells ? ", told in the status" : ", in the flags only"));
      WriteWholeFile("DATA.LGD", "records");
      if (file.flag != 0 && !SetFlags("DATA.LGD", file.flag)) {
        GTEST_SKIP() << "no file flags here: " << std::strerror(errno);
      }
      FileCalls.statx = statusTells ? SystemFileCalls.statx : StatusWithoutFlags;
      const int fd = open("DATA.LGD", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(FileHandleFixedInPlace(fd), file.flag != 0);
      close(fd);
      FileCalls = SystemFileCalls;
      if (file.flag != 0) {
        ASSERT_TRUE(SetFlags("DATA.LGD", 0));
      }
      ASSERT_EQ(unlink("DATA.LGD"), 0);
    }
  }
}

}  // namespace
