// A revert stopped by Ctrl+C or an ending signal, against the real program: the file under way
// stays in the new format, its scratch file removed, the files before it stay turned back, the
// files after it are not touched, and its line, the summary, the line on standard error and the
// exit status (128 + the signal's number) say so. The next revert finishes the job.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/wrapped_lines.h"

namespace {

using namespace std::chrono_literals;

const std::string Large = "LARGE.LGD";

// The name as the revert shows it before the file's line: blank-filled to 12, two blanks.
std::string Shown(const std::string& name) {
  return name + std::string(14 - name.size(), ' ');
}

struct Caught {
  bool caught = false;
  HeadlessEnd end;
};

// Starts a revert, stops it (SIGSTOP) while it turns the large file back, sends the signal and
// lets it go on. Not caught when the large file was done before the revert could be stopped.
Caught SignalDuringTheLargeFile(const std::string& directory, int signalNumber) {
  HeadlessRun run = StartHeadless(ProgramWith(directory, {"--revert"}));
  const std::string scratch = directory + "/VUZ.TMP";
  const auto underWay = [&] {
    const std::string output = ReadFileIfAny(run.outputPath);
    return FileExists(scratch) && output.ends_with(Shown(Large));
  };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!underWay() && HeadlessRunning(run) && std::chrono::steady_clock::now() < deadline) {
  }
  Caught result;
  if (StopProcess(run.pid)) {
    result.caught = underWay();
    if (result.caught) kill(run.pid, signalNumber);
  }
  kill(run.pid, SIGCONT);
  result.end = WaitHeadless(run, 60s);
  return result;
}

TEST(RevertInterruption, ASignalDuringAFileLeavesItInTheNewFormatAndTheFilesBeforeItTurnedBack) {
  std::mt19937 random(TestSeed());
  // Large enough for several workers and a few tenths of a second of work.
  const std::string largeOld = RandomOldLayoutBytes(400000 * 117, random);
  const std::string largeNew = ReferenceConversion(largeOld);
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    TemporaryDirectory directory("znu-revert-stop");
    // Small converted files, one made before the large file and the others after it, until
    // one lies before it in the listing and one after (a listing in the order of creation or
    // its reverse, as on a tmpfs, has that at once; one in hash order soon).
    std::map<std::string, std::string> old;
    std::map<std::string, std::string> converted;
    old[Large] = largeOld;
    converted[Large] = largeNew;
    std::vector<std::string> listing;
    for (int n = 1; n <= 40; ++n) {
      const std::string name = "F" + std::to_string(n) + ".LGD";
      old[name] = RandomOldLayoutBytes(3 * 117, random);
      converted[name] = ReferenceConversion(old[name]);
      WriteFileBytes(directory / name, converted[name]);
      if (n == 1) WriteFileBytes(directory / Large, largeNew);
      listing = ListingOrder(directory.path());
      if (n >= 2 && listing.front() != Large && listing.back() != Large) break;
    }
    ASSERT_NE(listing.front(), Large);
    ASSERT_NE(listing.back(), Large);

    Caught stopped;
    for (int attempt = 0; attempt < 5 && !stopped.caught; ++attempt) {
      // What an attempt that came too late turned back is converted again.
      for (const auto& [name, bytes] : converted) WriteFileBytes(directory / name, bytes);
      // The order this attempt takes them in: one that turned files back may have moved them.
      listing = ListingOrder(directory.path());
      stopped = SignalDuringTheLargeFile(directory.path(), signalNumber);
    }
    ASSERT_TRUE(stopped.caught) << "the revert was never caught at the large file";
    const HeadlessEnd& end = stopped.end;
    EXPECT_TRUE(end.exited && end.status == 128 + signalNumber) << DescribeEnd(end);

    // The lines: the files before the large one turned back, its line, the summary.
    std::size_t before = 0;
    std::string expected;
    for (const std::string& name : listing) {
      if (name == Large) break;
      expected += Shown(name) + "new format, 3 records: turned back to the old format\n";
      ++before;
    }
    const std::string reverted =
        before == 1 ? "1 file reverted" : std::to_string(before) + " files reverted";
    expected += Shown(Large) + "interrupted: left in the new format\n";
    expected += "Summary: " + std::to_string(before + 1) + " listed, " + std::to_string(before) +
                " reverted; interrupted at LARGE.LGD, left in the new format.\n";
    // Each line as written fits 80 columns: a longer summary is broken at words.
    ExpectLinesFit80Columns(end.output);
    EXPECT_EQ(JoinedLines(end.output), expected);
    EXPECT_EQ(end.errors,
              "znupdat: interrupted: " + reverted + ", LARGE.LGD left in the new format\n");

    // The bytes: old before it, new from it on; no scratch file and no lock file left.
    bool reached = false;
    for (const std::string& name : listing) {
      SCOPED_TRACE(name);
      reached = reached || name == Large;
      const std::string bytes = ReadFileBytes(directory / name);
      EXPECT_TRUE(bytes == (reached ? converted[name] : old[name]));
    }
    EXPECT_FALSE(FileExists(directory / "VUZ.TMP"));
    EXPECT_FALSE(FileExists(directory / "VUZ.LCK"));
    EXPECT_EQ(ListingOrder(directory.path()).size(), listing.size());

    // The next revert finishes the job.
    const HeadlessEnd next = RunHeadless(ProgramWith(directory.path(), {"--revert"}), 60s);
    EXPECT_TRUE(next.exited && next.status == 0) << DescribeEnd(next);
    for (const auto& [name, bytes] : old) {
      EXPECT_TRUE(ReadFileBytes(directory / name) == bytes) << name;
    }
  }
}

}  // namespace
