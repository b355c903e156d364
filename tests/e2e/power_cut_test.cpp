// The power cut at any moment of a run, and of a revert, over several data files of 5 to 60 MB:
// after the file system's own recovery (its journal replayed at the next mount) every data file
// is there and whole, in its old layout or its new one. The disk is cut while the program works
// on it (support/power_cut_disk.h): what the device held at that instant is mounted again and
// read, while the program goes on to the end of its run, which must leave every file done.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/power_cut_disk.h"
#include "support/test_seed.h"

namespace {

using Clock = std::chrono::steady_clock;
using Contents = std::map<std::string, std::string>;

// Sizes from 5 to 60 MB, with every kind of end: whole records, a trailing piece the run drops
// and one it keeps padded; a name in lower case.
struct CutFile {
  const char* name;
  std::size_t length;
};
constexpr CutFile CutFiles[] = {
    {"BIG.LGD", 60u << 20},
    {"MIDDLE.LGD", (23u << 20) + 70},
    {"log1994.lgd", (11u << 20) + 30},
    {"SMALL.LGD", 117 * 44900},
};

// Cuts per run at random moments (besides one as each replaced file goes). Each is a mount and
// a read of every file afterwards.
constexpr int CutsPerRun = 12;

// Entries a run may leave besides the data files: the file system's own, the scratch file
// (holding a conversion under way, or the replaced file not yet removed) and the lock file.
bool MayBeLeft(const std::string& name) {
  return name == "lost+found" || name == "VUZ.TMP" || name == "VUZ.LCK";
}

// Where two byte strings first differ, for a failure message.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at < common && a[at] == b[at]) ++at;
  return at;
}

class PowerCutTest : public ::testing::Test {
 protected:
  // The files' bytes are made once for both tests (a hundred megabytes take a while).
  static void SetUpTestSuite() {
    seed_ = TestSeed();
    std::mt19937 random(seed_);
    files_ = MakeReferenceFiles(CutFiles, random);
  }
  static void TearDownTestSuite() { files_ = ReferenceFiles(); }

  // The disk holds exactly these files, on the device, last changed longer ago than the file
  // system's timestamp tick: data files that have been lying there.
  void Put(const PowerCutDisk& disk, const Contents& files) {
    for (const std::string& name : DirectoryNames(disk.path())) {
      if (name != "lost+found") std::remove((disk.path() + "/" + name).c_str());
    }
    for (const auto& [name, bytes] : files) WriteFileBytes(disk.path() + "/" + name, bytes);
    disk.Settle();
    struct stat last {};
    ASSERT_EQ(stat((disk.path() + "/" + files.rbegin()->first).c_str(), &last), 0);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const double age = static_cast<double>(now.tv_sec - last.st_ctim.tv_sec) +
                         static_cast<double>(now.tv_nsec - last.st_ctim.tv_nsec) / 1e9;
      if (age > 0.1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs the program once uninterrupted on `before` (it must leave `after`), then again with
  // the power cut at CutsPerRun random moments of a time as long, and checks every cut: each
  // data file of `before` is there, holding its bytes before or after, and nothing else is
  // there but what a run may leave.
  void CutAtRandomMoments(const HeadlessOptions& program, const Contents& before,
                          const Contents& after);

  static unsigned seed_;
  static ReferenceFiles files_;
};

unsigned PowerCutTest::seed_ = 0;
ReferenceFiles PowerCutTest::files_;

void PowerCutTest::CutAtRandomMoments(const HeadlessOptions& program, const Contents& before,
                                      const Contents& after) {
  PowerCutDisk disk(640);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  HeadlessOptions options = program;
  options.directory = disk.path();

  ASSERT_NO_FATAL_FAILURE(Put(disk, before));
  HeadlessEnd timed = RunHeadless(options, std::chrono::seconds(120));
  ASSERT_TRUE(timed.exited && timed.status == 0) << DescribeEnd(timed);
  for (const auto& [name, bytes] : after) {
    ASSERT_TRUE(ReadFileIfAny(disk.path() + "/" + name) == bytes) << name << ", seed " << seed_;
  }
  const auto runMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(timed.elapsed).count();

  std::mt19937 random(seed_ ^ static_cast<unsigned>(before.begin()->second.size()));
  std::uniform_int_distribution<long long> moment(0, runMicros + runMicros / 5);
  std::vector<long long> moments(CutsPerRun);
  for (long long& at : moments) at = moment(random);
  std::sort(moments.begin(), moments.end());

  ASSERT_NO_FATAL_FAILURE(Put(disk, before));
  // Besides at the random moments, the power goes the instant each replaced file is removed
  // (its scratch name goes): the data file's new name is durable by then, so its new content
  // must be on the disk too.
  const int removals = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(removals, 0);
  ASSERT_GE(inotify_add_watch(removals, disk.path().c_str(), IN_DELETE), 0);
  HeadlessRun run = StartHeadless(options);
  std::vector<std::string> cuts;
  std::vector<std::string> when;
  const auto sinceStart = [&run] {
    return std::to_string(
               std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - run.started)
                   .count()) +
           " us";
  };
  std::size_t next = 0;
  for (bool running = true; running || next < moments.size();) {
    running = HeadlessRunning(run);
    const auto due = next < moments.size() ? run.started + std::chrono::microseconds(moments[next])
                                           : Clock::now() + std::chrono::milliseconds(2);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    pollfd ready{removals, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::clamp<long long>(wait.count(), 0, 2))) > 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(removals, events, sizeof events);
      bool scratchRemoved = false;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        scratchRemoved |= event->len > 0 && std::string(event->name) == "VUZ.TMP";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (scratchRemoved) {
        cuts.push_back(disk.Cut());
        when.push_back("cut as the scratch file went, " + sinceStart());
      }
    }
    if (next < moments.size() && Clock::now() >= due) {
      cuts.push_back(disk.Cut());
      when.push_back("cut after " + sinceStart());
      ++next;
    }
  }
  close(removals);
  HeadlessEnd end = WaitHeadless(run, std::chrono::seconds(120));
  ASSERT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);

  int noneReplaced = 0, someReplaced = 0, allReplaced = 0, withScratch = 0, broken = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::string where = when[i] + " into a run of " + std::to_string(runMicros) +
                              " us, seed " + std::to_string(seed_);
    RecoveredDisk recovered(cuts[i]);
    ASSERT_TRUE(recovered.mounted())
        << "the cut disk does not mount: " << recovered.whyNot() << ", " << where;
    int replaced = 0;
    bool whole = true;
    for (const auto& [name, bytes] : before) {
      const std::string path = recovered.path() + "/" + name;
      if (!FileExists(path)) {
        failures.push_back(name + " is missing, " + where);
        whole = false;
        continue;
      }
      const std::string now = ReadFileBytes(path);
      if (now == bytes) continue;
      if (now == after.at(name)) {
        ++replaced;
        continue;
      }
      failures.push_back(name + " is neither whole before nor whole after: " +
                         std::to_string(now.size()) + " bytes, differing from before at byte " +
                         std::to_string(FirstDifference(now, bytes)) + " and from after at byte " +
                         std::to_string(FirstDifference(now, after.at(name))) + ", " + where);
      whole = false;
    }
    for (const std::string& name : DirectoryNames(recovered.path())) {
      if (before.count(name) == 0 && !MayBeLeft(name)) {
        failures.push_back("unexpected entry " + name + ", " + where);
      }
    }
    if (!whole) ++broken;
    withScratch += FileExists(recovered.path() + "/VUZ.TMP") ? 1 : 0;
    int changing = 0;
    for (const auto& [name, bytes] : before) changing += bytes != after.at(name) ? 1 : 0;
    if (replaced == 0) {
      ++noneReplaced;
    } else if (replaced < changing) {
      ++someReplaced;
    } else {
      ++allReplaced;
    }
  }
  std::printf(
      "uninterrupted run %lld us; %zu cuts: %d before any file was replaced, %d between files, "
      "%d after the last, %d with a scratch file, %d with a file not whole\n",
      static_cast<long long>(runMicros), cuts.size(), noneReplaced, someReplaced, allReplaced,
      withScratch, broken);
  std::string listed;
  for (std::size_t i = 0; i < failures.size() && i < 10; ++i) listed += "\n  " + failures[i];
  EXPECT_TRUE(failures.empty()) << failures.size()
                                << " faults after the power came back:" << listed;
}

TEST_F(PowerCutTest, EveryDataFileIsWholeAfterACutAtAnyMomentOfARun) {
  CutAtRandomMoments(ProgramIn(""), files_.old, files_.converted);
}

TEST_F(PowerCutTest, EveryDataFileIsWholeAfterACutAtAnyMomentOfARevert) {
  CutAtRandomMoments(ProgramWith("", {"--revert"}), files_.converted, files_.reverted);
}

}  // namespace
