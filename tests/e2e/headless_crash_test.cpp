// A run killed at any moment leaves every data file complete: its old bytes or its correct
// conversion, and nothing else in the directory but the scratch file. A later run finishes the
// job exactly as one uninterrupted run would have done it. A revert killed at any moment, the
// same the other way.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert_file.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using Clock = std::chrono::steady_clock;
using Contents = std::map<std::string, std::string>;

const std::string ScratchName = ScratchFileName;
// The run's lock file: a kill leaves it, empty or noting the scratch name the run was to use,
// and the next run takes it again.
const std::string LockName = "VUZ.LCK";

// Sizes chosen so that conversions take a while and every length class appears: trailing
// pieces dropped and padded, an empty file, a name in lower case.
struct CrashFile {
  const char* name;
  std::size_t length;
};
constexpr CrashFile CrashFiles[] = {
    {"BIG.LGD", 8u << 20}, {"MIDDLE.LGD", (3u << 20) + 70}, {"small.lgd", 117 * 900 + 30},
    {"EMPTY.LGD", 0},      {"PIECE.LGD", 117 * 3 + 100},    {"TWO.LGD", (2u << 20) + 5},
};

constexpr int KillCount = 60;

// The creations of entries in a directory, as the kernel queues them: a test that is not
// scheduled while a file comes and goes again still learns of it afterwards.
class Creations {
 public:
  explicit Creations(const std::string& directory) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  Creations(const Creations&) = delete;
  Creations& operator=(const Creations&) = delete;
  ~Creations() {
    if (fd_ >= 0) close(fd_);
  }
  bool Watching() const { return fd_ >= 0; }

  // Waits up to `limit` for the next creations; true when `name` is among them.
  bool Created(const std::string& name, std::chrono::milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
    alignas(inotify_event) char buffer[8192];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    bool found = false;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) found = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return found;
  }

 private:
  int fd_;
};

void Populate(const std::string& directory, const Contents& files) {
  for (const auto& [name, bytes] : files) WriteFileBytes(directory + "/" + name, bytes);
}

Contents ReadAll(const std::string& directory) {
  Contents contents;
  for (const std::string& name : DirectoryNames(directory)) {
    contents[name] = ReadFileBytes(directory + "/" + name);
  }
  return contents;
}

std::vector<std::string> NamesOf(const Contents& contents) {
  std::vector<std::string> names;
  for (const auto& entry : contents) names.push_back(entry.first);
  return names;
}

class HeadlessCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = TestSeed();
    std::mt19937 random(seed_);
    files_ = MakeReferenceFiles(CrashFiles, random);
  }

  void TearDown() override { RemoveDirectoryTree(directory_); }

  // A fresh directory holding the files.
  void FreshCopy(const Contents& files) {
    RemoveDirectoryTree(directory_);
    directory_ = MakeTemporaryDirectory("znu-crash");
    Populate(directory_, files);
  }

  // Starts the program on a fresh copy of `before` and kills it at random moments, half of
  // them anywhere in its time, half while it replaces files: every file is whole each time,
  // its bytes before or after, and the program started again leaves what one uninterrupted
  // program leaves, `after`.
  void KillAtAnyMoment(const HeadlessOptions& options, const Contents& before,
                       const Contents& after);

  unsigned seed_ = 0;
  ReferenceFiles files_;  // reverted: the converted files turned back
  std::string directory_;
};

void HeadlessCrashTest::KillAtAnyMoment(const HeadlessOptions& program, const Contents& before,
                                        const Contents& after) {
  // One uninterrupted run: how long it takes, when the first replacement starts, and what it
  // leaves.
  FreshCopy(before);
  HeadlessOptions options = program;
  options.directory = directory_;
  Creations creations(directory_);
  ASSERT_TRUE(creations.Watching());
  HeadlessRun timed = StartHeadless(options);
  Clock::time_point start = timed.started;
  // When the test learnt of the first scratch file: at once on a quiet machine, later on a busy
  // one, never before it was made.
  Clock::duration firstScratch{};
  bool scratchSeen = false;
  while (!scratchSeen && HeadlessRunning(timed)) {
    scratchSeen = creations.Created(ScratchName, std::chrono::milliseconds(10));
    firstScratch = Clock::now() - start;
  }
  HeadlessEnd end = WaitHeadless(timed, std::chrono::seconds(60));
  if (!scratchSeen) {
    scratchSeen = creations.Created(ScratchName, std::chrono::milliseconds(0));
    firstScratch = end.elapsed;
  }
  ASSERT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  Contents finished = ReadAll(directory_);
  ASSERT_EQ(NamesOf(finished), NamesOf(after));
  for (const auto& [name, bytes] : after) {
    ASSERT_TRUE(finished[name] == bytes) << name << " is not as expected, seed " << seed_;
  }
  auto runMicros = std::chrono::duration_cast<std::chrono::microseconds>(end.elapsed).count();
  ASSERT_TRUE(scratchSeen) << "the run made no scratch file";
  auto scratchMicros = std::min<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(firstScratch).count(), runMicros);
  std::printf("uninterrupted run %lld us, first scratch file after %lld us\n",
              static_cast<long long>(runMicros), static_cast<long long>(scratchMicros));

  std::mt19937 random(seed_);
  std::uniform_int_distribution<long long> anywhere(0, runMicros + runMicros / 10);
  std::uniform_int_distribution<long long> converting(scratchMicros, runMicros);
  int killedWithScratch = 0;
  int killedBetweenFiles = 0;  // some files replaced, others not
  int endedBeforeKill = 0;
  int changing = 0;  // files that the program changes
  for (const auto& [name, bytes] : before) changing += bytes != after.at(name) ? 1 : 0;
  for (int kill = 0; kill < KillCount; ++kill) {
    long long delay = kill % 2 == 0 ? anywhere(random) : converting(random);
    FreshCopy(before);
    options.directory = directory_;
    HeadlessRun run = StartHeadless(options);
    std::this_thread::sleep_until(run.started + std::chrono::microseconds(delay));
    HeadlessEnd killed = KillHeadless(run);
    if (killed.exited) ++endedBeforeKill;
    std::string where = "kill " + std::to_string(kill) + " after " + std::to_string(delay) +
                        " us, seed " + std::to_string(seed_);

    Contents left = ReadAll(directory_);
    int replacedFiles = 0;
    for (const auto& [name, bytes] : left) {
      if (name == ScratchName) continue;
      if (name == LockName) {
        ASSERT_TRUE(bytes.empty() ||
                    bytes == ScratchName + std::string(12 - ScratchName.size(), ' ') + "\n")
            << bytes << where;
        continue;
      }
      ASSERT_EQ(before.count(name), 1u) << "unexpected file " << name << ", " << where;
      bool isBefore = bytes == before.at(name);
      bool isAfter = bytes == after.at(name);
      ASSERT_TRUE(isBefore || isAfter) << name << " is neither as before nor as after, " << where;
      if (isAfter && !isBefore) ++replacedFiles;
    }
    for (const auto& entry : before) {
      ASSERT_EQ(left.count(entry.first), 1u) << entry.first << " is gone, " << where;
    }
    if (left.count(ScratchName) != 0) ++killedWithScratch;
    if (replacedFiles > 0 && replacedFiles < changing) ++killedBetweenFiles;

    HeadlessEnd again = RunHeadless(options);
    ASSERT_TRUE(again.exited && again.status == 0) << DescribeEnd(again) << ", " << where;
    Contents done = ReadAll(directory_);
    ASSERT_EQ(NamesOf(done), NamesOf(finished)) << where;
    for (const auto& [name, bytes] : finished) {
      ASSERT_TRUE(done[name] == bytes) << name << " differs from an uninterrupted run, " << where;
    }
  }
  std::printf("%d kills: %d with a scratch file present, %d between files, %d after the end\n",
              KillCount, killedWithScratch, killedBetweenFiles, endedBeforeKill);
}

TEST_F(HeadlessCrashTest, KilledAtAnyMomentLosesNothingAndTheNextRunFinishes) {
  KillAtAnyMoment(ProgramIn(""), files_.old, files_.converted);
}

// The same for a revert of the converted files: each is its converted bytes or its old ones
// again, and the next revert finishes.
TEST_F(HeadlessCrashTest, RevertKilledAtAnyMomentLosesNothingAndTheNextRevertFinishes) {
  KillAtAnyMoment(ProgramWith("", {"--revert"}), files_.converted, files_.reverted);
}

}  // namespace
