// Standard output that is closed, a pipe whose reader has gone, or a device that takes no
// bytes: a failing run still ends with its report's number as exit status, and the report never
// lands in a data file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

enum class Fault { FullDisk, ReadOnlyFile };

TEST(StandardStreams, AReportWithNowhereToGoStillEndsWithItsNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const struct {
    const char* what;
    HeadlessOptions::Output output;
    Fault fault;
    int exitStatus;
  } cases[] = {
      {"standard output closed, full disk", HeadlessOptions::Output::Closed, Fault::FullDisk, 61},
      {"reader gone, full disk", HeadlessOptions::Output::ReaderGone, Fault::FullDisk, 61},
      {"reader gone, read-only data file", HeadlessOptions::Output::ReaderGone, Fault::ReadOnlyFile,
       75},
      {"standard output closed, read-only data file", HeadlessOptions::Output::Closed,
       Fault::ReadOnlyFile, 75},
      {"standard output a full device, read-only data file", HeadlessOptions::Output::Full,
       Fault::ReadOnlyFile, 75},
  };
  std::mt19937 random(TestSeed());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TemporaryDirectory temporary("znu-streams");
    const std::string& directory = temporary.path();
    // 117,000 old bytes and their 164,000 converted ones do not fit in 256 KiB together.
    if (c.fault == Fault::FullDisk) {
      ASSERT_EQ(mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0);
    }
    const std::string old = RandomOldLayoutBytes(117 * 1000, random);
    const std::string path = directory + "/DATA.LGD";
    WriteFileBytes(path, old);
    if (c.fault == Fault::ReadOnlyFile) {
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    }
    HeadlessOptions options = ProgramIn(directory);
    options.output = c.output;
    HeadlessEnd end = RunHeadless(options, std::chrono::seconds(60));
    EXPECT_TRUE(end.exited && end.status == c.exitStatus) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(path) == old) << "the data file changed";
    if (c.fault == Fault::FullDisk) umount2(directory.c_str(), MNT_DETACH);
  }
}

}  // namespace
