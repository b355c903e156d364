// znupdat --revert and --revert --check against the real program where processes, another
// program or the README are what is tested: a second revert or a run during a revert, a file
// another program has open, the README's and the manual's example. The revert's and its check's
// lines over a table of directories, after a run, are tested with the program run in the test's
// process (tests/converter/revert_mode_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/look_alike_entries.h"
#include "support/entry_report.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/report_pattern.h"
#include "support/seeded_directory.h"

namespace {

using namespace std::chrono_literals;

const std::string ScratchName = "VUZ.TMP";

HeadlessOptions Options(const std::string& directory, std::vector<std::string> arguments = {},
                        int userId = -1, int groupId = -1) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.arguments = std::move(arguments);
  options.userId = userId;
  options.groupId = groupId;
  return options;
}

// Every entry of the directory without opening any file (an opening would count as another
// program's): kind, inode, size and modification time.
std::map<std::string, std::string> StatusSnapshot(const std::string& directory) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : DirectoryNames(directory)) {
    struct stat info {};
    if (lstat((directory + "/" + name).c_str(), &info) != 0) continue;
    entries[name] = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                    std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec);
  }
  return entries;
}

class RevertModeTest : public SeededDirectoryTest {
 protected:
  RevertModeTest() : SeededDirectoryTest("znu-revert") {}
};

}  // namespace

// One run or revert at a time in a directory: while a revert is under way, a second revert and
// a run both end at once with 70 and touch nothing; the first then finishes.
TEST_F(RevertModeTest, ASecondRevertOrARunDuringARevertEndsWith70) {
  const std::string old = RandomOldLayoutBytes(48u << 20, random_);
  const std::string small = RandomOldLayoutBytes(117 * 50, random_);
  WriteFileBytes(directory_ + "/BIG.LGD", ReferenceConversion(old));
  WriteFileBytes(directory_ + "/SMALL.LGD", ReferenceConversion(small));
  const std::string scratch = directory_ + "/" + ScratchName;

  HeadlessRun first = StartHeadless(Options(directory_, {"--revert"}));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!FileExists(scratch) && HeadlessRunning(first) &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(StopProcess(first.pid));
  ASSERT_TRUE(FileExists(scratch)) << "the revert was not caught at its work";
  const std::map<std::string, std::string> during = StatusSnapshot(directory_);

  HeadlessEnd second = RunHeadless(Options(directory_, {"--revert"}));
  EXPECT_TRUE(second.exited && second.status == 70) << DescribeEnd(second);
  EXPECT_TRUE(IsReportOf(second.output, 70)) << DescribeEnd(second);
  HeadlessEnd run = RunHeadless(ProgramIn(directory_));
  EXPECT_TRUE(run.exited && run.status == 70) << DescribeEnd(run);
  EXPECT_EQ(StatusSnapshot(directory_), during);

  ASSERT_EQ(kill(first.pid, SIGCONT), 0);
  HeadlessEnd end = WaitHeadless(first, 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(directory_ + "/BIG.LGD") == ReferenceRoundTrip(old));
  EXPECT_TRUE(ReadFileBytes(directory_ + "/SMALL.LGD") == small);
  EXPECT_FALSE(FileExists(scratch));
}

// The README and the manual show the revert's output on the sample data after a run: those
// are the lines the program prints there (compared as a set, since the directory's order
// differs between file systems; the summary last), and the files are the sample data again.
TEST_F(RevertModeTest, ReadmeAndManualExampleIsTheOutputOnTheSampleData) {
  auto exampleIn = [](const std::string& path, const std::string& after, const std::string& open,
                      const std::string& close) {
    const std::string text = ReadFileBytes(std::string(ZNU_SOURCE_DIR) + "/" + path);
    std::size_t start = text.find(open, text.find(after));
    EXPECT_NE(start, std::string::npos) << path;
    if (start == std::string::npos) return std::vector<std::string>{};
    start += open.size();
    const std::size_t end = text.find(close, start);
    std::vector<std::string> lines;
    for (std::size_t line = start; line < end;) {
      const std::size_t stop = text.find('\n', line);
      lines.push_back(text.substr(line, stop - line));
      line = stop + 1;
    }
    return lines;
  };
  const std::vector<std::string> readme =
      exampleIn("README.md", "## The way back: `znupdat --revert`", "```text\n", "```\n");
  const std::vector<std::string> manual =
      exampleIn("man/znupdat.1", ".B \\-\\-revert\nTurn", ".nf\n", ".fi\n");
  ASSERT_FALSE(readme.empty());
  EXPECT_EQ(manual, readme);

  const std::string data = directory_ + "/sample";
  const std::string original = directory_ + "/original";
  for (const std::string& directory : {data, original}) {
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const std::string make =
        "'" + std::string(ZNU_SAMPLE_DATA_TOOL) + "' '" + directory + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  HeadlessEnd run = RunHeadless(ProgramIn(data), 60s);
  ASSERT_TRUE(run.exited) << DescribeEnd(run);
  EntryReport revert = RevertReport(Options(data));
  EXPECT_EQ(revert.status, 0);
  std::vector<std::string> shown(readme.begin(), readme.end() - 1);
  std::vector<std::string> printed;
  for (const EntryLine& line : revert.lines) {
    std::string name = line.name;
    if (name.size() < 12) name.resize(12, ' ');
    printed.push_back(name + "  " + line.reason);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, shown) << revert.output;
  EXPECT_EQ(revert.summary, readme.back());
  for (const std::string& name : DirectoryNames(original)) {
    const std::string bytes = ReadFileBytes(original + "/" + name);
    EXPECT_TRUE(ReadFileBytes(data + "/" + name) ==
                (IsDataFileName(name) ? ReferenceRoundTrip(bytes) : bytes))
        << name;
  }
}

// A file another program has open is watched as in a run: the revert leaves it as it is, says
// so, goes on with the next file, and ends with 1; its check says the same beforehand.
TEST_F(RevertModeTest, AFileAnotherProgramHasOpenIsLeftAlone) {
  const std::string old = RandomOldLayoutBytes(6 * 117, random_);
  const std::string other = RandomOldLayoutBytes(3 * 117, random_);
  const std::string viewed = RandomOldLayoutBytes(4 * 117, random_);
  WriteFileBytes(directory_ + "/OPEN.LGD", ReferenceConversion(old));
  WriteFileBytes(directory_ + "/OTHER.LGD", ReferenceConversion(other));
  WriteFileBytes(directory_ + "/VIEWED.LGD", ReferenceConversion(viewed));
  // The logbook program has one open for updating; a viewer has another open for reading,
  // which bars nothing.
  const int held = open((directory_ + "/OPEN.LGD").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const int viewer = open((directory_ + "/VIEWED.LGD").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(viewer, 0);
  const std::string before = DescribeEntry(directory_ + "/OPEN.LGD");
  const std::string inUse = "new format, in use by another program: a revert leaves it alone";

  EntryReport check = RevertCheckReport(Options(directory_));
  EntryReport revert = RevertReport(Options(directory_));
  close(held);
  close(viewer);
  for (const EntryReport* report : {&check, &revert}) {
    ASSERT_EQ(report->lines.size(), 3u) << report->output;
    for (const EntryLine& line : report->lines) {
      if (line.name == "OPEN.LGD") {
        EXPECT_EQ(line.reason, inUse);
      }
    }
    EXPECT_EQ(report->status, 1) << report->output;
  }
  EXPECT_EQ(revert.summary, "Summary: 3 listed, 2 reverted, 1 left alone.");
  EXPECT_EQ(DescribeEntry(directory_ + "/OPEN.LGD"), before);
  EXPECT_TRUE(ReadFileBytes(directory_ + "/OTHER.LGD") == other);
  EXPECT_TRUE(ReadFileBytes(directory_ + "/VIEWED.LGD") == viewed);
  EXPECT_FALSE(FileExists(directory_ + "/" + ScratchName));
}
