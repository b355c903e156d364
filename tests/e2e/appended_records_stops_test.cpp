// A converted file to which an old logbook program appended old records is converted (and
// turned back) piece by piece into its scratch file: the new records copied as they are, the
// appended ones turned. Stopped anywhere in that, by a kill, an ending signal, another program
// opening the file, a write past the file size limit or a disk too small for it, the data file
// keeps every byte it had; the scratch file goes with the run or, after a kill, is a leftover
// the next run proves redundant and removes; and the next run (or revert) finishes the file
// exactly as one that was never stopped.
//
// The program is stopped (SIGSTOP) once its scratch file is there, or once the scratch file has
// grown past the length of the copied part, and each fault lands there only when the scratch file
// is not yet filled: a block is still to be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/loop_mounted_disk.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

const std::string ScratchName = ScratchFileName;
const std::string DataName = "APPENDED.LGD";

struct stat StatOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) info.st_ino = 0;
  return info;
}

// The two ways through such a file.
enum class Way { Run, Revert };

HeadlessOptions ProgramOf(Way way, const std::string& directory) {
  HeadlessOptions options = ProgramIn(directory);
  if (way == Way::Revert) {
    options.keys.clear();
    options.arguments = {"--revert"};
  }
  return options;
}

// A converted file of `newRecords` records with `appended` old records after them, and what a
// run and a revert make of it.
struct AppendedFile {
  std::string bytes;
  std::size_t copiedBytes[2];  // of the run's and of the revert's scratch file: the part before
                               // the appended records
  std::string after[2];        // what the run, and the revert, leave
};

AppendedFile MakeAppendedFile(std::size_t newRecords, std::size_t appended, std::mt19937& random) {
  const std::string kept = ReferenceConversion(RandomOldLayoutBytes(newRecords * 117, random));
  AppendedFile file;
  file.bytes = WithOldRecordsAppended(kept, RandomOldLayoutBytes(appended * 117, random));
  const std::string old = file.bytes.substr(kept.size());
  file.copiedBytes[0] = kept.size();
  file.copiedBytes[1] = newRecords * OldRecordBytes;
  file.after[0] = kept + ReferenceConversion(old);
  file.after[1] = ReferenceRevert(kept) + old;
  return file;
}

// Long enough that the filling lasts well past the test's noticing of its scratch file: 24 MiB
// of new records and 23 MiB of old ones after them.
constexpr std::size_t NewRecords = 24u * 1024 * 1024 / 164;
constexpr std::size_t AppendedRecords = 200000;

// Where the run is held: once the scratch file is there (the copied part under way), or once
// it has grown past the copied part (the appended records under way).
enum class Moment { ScratchMade, PastTheCopiedPart };

const char* NameOf(Moment moment) {
  return moment == Moment::ScratchMade ? "when the scratch file appears" : "past the copied part";
}

class AppendedRecordsStopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = TestSeed();
    std::mt19937 random(seed_);
    file_ = MakeAppendedFile(NewRecords, AppendedRecords, random);
  }

  std::string Path(const std::string& directory, const std::string& name) const {
    return directory + "/" + name;
  }

  // Starts the program (a run or a revert) on a fresh copy of the file in `directory` and holds
  // it at `moment`: true when it is held during the filling (the data file not yet replaced, and
  // the scratch file not yet all that the filling writes, so that a block is still to come). A
  // machine so busy that the filling was done before the hold took starts afresh.
  bool StartAndHold(HeadlessRun& run, Way way, const HeadlessOptions& options, Moment moment) {
    const std::string& directory = options.directory;
    const std::size_t copiedBytes = file_.copiedBytes[way == Way::Run ? 0 : 1];
    const std::string& filled = file_.after[way == Way::Run ? 0 : 1];
    for (int attempt = 0; attempt < 8; ++attempt) {
      for (const std::string& name : DirectoryNames(directory)) {
        unlink(Path(directory, name).c_str());
      }
      WriteFileBytes(Path(directory, DataName), file_.bytes);
      const ino_t data = StatOf(Path(directory, DataName)).st_ino;
      run = StartHeadless(options);
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      for (;;) {
        const struct stat scratch = StatOf(Path(directory, ScratchName));
        if (scratch.st_ino != 0 && (moment == Moment::ScratchMade ||
                                    static_cast<std::size_t>(scratch.st_size) > copiedBytes)) {
          break;
        }
        if (!HeadlessRunning(run) || std::chrono::steady_clock::now() > deadline) break;
      }
      const bool held = HeadlessRunning(run) && StopProcess(run.pid);
      if (held && StatOf(Path(directory, ScratchName)).st_ino != 0 &&
          StatOf(Path(directory, DataName)).st_ino == data &&
          ReadFileBytes(Path(directory, ScratchName)) != filled) {
        return true;
      }
      if (held) kill(run.pid, SIGCONT);
      WaitHeadless(run, 60s);
    }
    return false;
  }

  // The data file holds every byte it had, and nothing but it and `others` is in the directory.
  void ExpectWhole(const std::string& directory, const std::vector<std::string>& others,
                   const std::string& where) {
    EXPECT_TRUE(ReadFileBytes(Path(directory, DataName)) == file_.bytes)
        << "the data file has changed, " << where;
    std::vector<std::string> expected = others;
    expected.push_back(DataName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(directory), expected) << where;
  }

  // The next run (or revert) ends as one that was never stopped: the file finished, nothing
  // else left.
  void ExpectTheNextOneFinishes(Way way, const HeadlessOptions& options, const std::string& where) {
    const HeadlessEnd again = RunHeadless(options, 60s);
    EXPECT_TRUE(again.exited && again.status == 0) << DescribeEnd(again) << ", " << where;
    EXPECT_TRUE(ReadFileBytes(Path(options.directory, DataName)) ==
                file_.after[way == Way::Run ? 0 : 1])
        << "not finished as an uninterrupted one finishes it, " << where;
    EXPECT_EQ(DirectoryNames(options.directory), std::vector<std::string>{DataName}) << where;
  }

  std::string Where(Way way, Moment moment, const std::string& fault) const {
    return std::string(way == Way::Run ? "run" : "revert") + " " + NameOf(moment) + ", " + fault +
           ", seed " + std::to_string(seed_);
  }

  unsigned seed_ = 0;
  AppendedFile file_;
};

constexpr Way Ways[] = {Way::Run, Way::Revert};

// The output ends with the report of that RunError (a revert names the file it was at first).
bool EndsWithReportOf(const std::string& output, int runError) {
  const std::size_t at = output.rfind("\r\nError ");
  return IsReportOf(at == std::string::npos ? output : output.substr(at), runError);
}
constexpr Moment Moments[] = {Moment::ScratchMade, Moment::PastTheCopiedPart};

// A kill during the filling leaves the data file whole and the scratch file with part of the
// replacement in it: the next run finds it holds nothing the data file does not, removes it,
// and finishes the file.
TEST_F(AppendedRecordsStopsTest, AKillLeavesTheFileWholeAndTheNextRunFinishesIt) {
  const TemporaryDirectory temporary("znu-appended-kill");
  for (Way way : Ways) {
    for (Moment moment : Moments) {
      const std::string where = Where(way, moment, "killed");
      const HeadlessOptions options = ProgramOf(way, temporary.path());
      HeadlessRun run;
      ASSERT_TRUE(StartAndHold(run, way, options, moment))
          << "the filling was never caught, " << where;
      KillHeadless(run);
      // The lock file, which the next run takes again, and the scratch file with what the run
      // had written.
      ExpectWhole(temporary.path(), {ScratchName, "VUZ.LCK"}, where);
      ExpectTheNextOneFinishes(way, options, where);
    }
  }
}

// An ending signal during the filling ends the run with 128 + its number after the piece under
// way, and the scratch file and the lock file go with it.
TEST_F(AppendedRecordsStopsTest, AnEndingSignalLeavesTheFileWholeAndNoScratchFile) {
  const TemporaryDirectory temporary("znu-appended-signal");
  for (Way way : Ways) {
    for (Moment moment : Moments) {
      for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string where = Where(way, moment, "signal " + std::to_string(signalNumber));
        const HeadlessOptions options = ProgramOf(way, temporary.path());
        HeadlessRun run;
        ASSERT_TRUE(StartAndHold(run, way, options, moment))
            << "the filling was never caught, " << where;
        kill(run.pid, signalNumber);
        kill(run.pid, SIGCONT);
        const HeadlessEnd end = WaitHeadless(run, 60s);
        EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << DescribeEnd(end) << where;
        // The file keeps its layout, new records with old ones after them, and the line says so.
        if (way == Way::Run) {
          EXPECT_NE(end.errors.find(DataName + " left as it was"), std::string::npos)
              << end.errors << where;
        }
        ExpectWhole(temporary.path(), {}, where);
        ExpectTheNextOneFinishes(way, options, where);
      }
    }
  }
}

// Another program opening the file during the filling, to append more old records, is seen by
// the watch: the run lets it go on at once, leaves the file alone (status 1) with what that
// program wrote, and removes its scratch file. The next run converts the records appended
// then as well.
TEST_F(AppendedRecordsStopsTest, AnotherProgramAppendingIsSeenAndItsRecordsKept) {
  const TemporaryDirectory temporary("znu-appended-watch");
  std::mt19937 random(seed_ + 1);
  std::string more = RandomOldLayoutBytes(117 * 30, random);
  for (std::size_t at = 0; at < more.size(); at += 117) more.replace(at + 8, 8, "12-31-99");
  for (Moment moment : Moments) {
    const std::string where = Where(Way::Run, moment, "records appended");
    const HeadlessOptions options = ProgramOf(Way::Run, temporary.path());
    HeadlessRun run;
    ASSERT_TRUE(StartAndHold(run, Way::Run, options, moment))
        << "the filling was never caught, " << where;
    const std::string path = Path(temporary.path(), DataName);
    const ino_t converting = StatOf(path).st_ino;
    auto append = std::async(
        std::launch::async, [&] { std::ofstream(path, std::ios::binary | std::ios::app) << more; });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (append.wait_for(5ms) != std::future_status::ready &&
           !WaitForLeaseBreaking(converting, 0ms)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the append neither ran nor waited";
    }
    kill(run.pid, SIGCONT);
    const HeadlessEnd end = WaitHeadless(run, 60s);
    append.get();
    EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end) << where;
    EXPECT_TRUE(ReadFileBytes(path) == file_.bytes + more) << "the appended file stays, " << where;
    EXPECT_EQ(DirectoryNames(temporary.path()), std::vector<std::string>{DataName}) << where;
    const HeadlessEnd again = RunHeadless(options, 60s);
    EXPECT_TRUE(again.exited && again.status == 0) << DescribeEnd(again) << where;
    EXPECT_TRUE(ReadFileBytes(path) == file_.after[0] + ReferenceConversion(more)) << where;
  }
}

// A write past the file size limit during the filling ends the run with 61: the data file
// whole, no scratch file left; the next run without that limit finishes. And where the disk
// has no room for the replacement, the run ends with 61 before it writes a record, and finishes
// once there is room.
TEST_F(AppendedRecordsStopsTest, NoRoomForTheReplacementEndsWith61AndLosesNothing) {
  for (Way way : Ways) {
    const std::size_t copied = file_.copiedBytes[way == Way::Run ? 0 : 1];
    const std::size_t whole = file_.after[way == Way::Run ? 0 : 1].size();
    {
      const TemporaryDirectory temporary("znu-appended-limit");
      const std::string where = Where(way, Moment::PastTheCopiedPart, "file size limit");
      HeadlessOptions options = ProgramOf(way, temporary.path());
      options.fileSizeLimit = static_cast<long long>(copied + (whole - copied) / 2);
      WriteFileBytes(Path(temporary.path(), DataName), file_.bytes);
      const HeadlessEnd end = RunHeadless(options, 60s);
      EXPECT_TRUE(end.exited && end.status == 61) << DescribeEnd(end) << where;
      EXPECT_TRUE(EndsWithReportOf(end.output, 61)) << DescribeEnd(end) << where;
      ExpectWhole(temporary.path(), {}, where);
      ExpectTheNextOneFinishes(way, ProgramOf(way, temporary.path()), where);
    }
    const LoopMountedDisk disk(160);
    if (!disk.mounted()) {
      std::printf("no full disk: %s\n", disk.whyNot().c_str());
      continue;
    }
    const std::string where = Where(way, Moment::ScratchMade, "a full disk");
    const std::string directory = disk.path() + "/logs";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    WriteFileBytes(Path(directory, DataName), file_.bytes);
    // The rest of the disk filled but for half the replacement's size.
    const std::string filler = disk.path() + "/FILLER";
    {
      const int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      std::string block(1 << 20, 'F');
      while (write(fd, block.data(), block.size()) > 0) {
      }
      ASSERT_EQ(fsync(fd), 0);
      ASSERT_EQ(ftruncate(fd, lseek(fd, 0, SEEK_END) - static_cast<off_t>(whole / 2)), 0);
      close(fd);
    }
    const HeadlessEnd end = RunHeadless(ProgramOf(way, directory), 60s);
    EXPECT_TRUE(end.exited && end.status == 61) << DescribeEnd(end) << where;
    ExpectWhole(directory, {}, where);
    ASSERT_EQ(unlink(filler.c_str()), 0);
    ExpectTheNextOneFinishes(way, ProgramOf(way, directory), where);
  }
}

}  // namespace
