// The shared test support itself, where a fault would hide faults elsewhere or leave traces on
// the machine: temporary directories go away whatever happens, never through a link; a seed
// can be replayed; unreadable files are not mistaken for empty ones; another user can run the
// program from a private build tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/files.h"
#include "support/headless_run.h"
#include "support/reachable_binary.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A directory tree that is hard to remove: a closed subdirectory with a file in it, a read-only
// file, and links to a file and a directory outside, both closed to everyone.
void FillAwkwardTree(const std::string& root, const std::string& outside) {
  WriteFileBytes(outside + "/victim", "precious");
  chmod((outside + "/victim").c_str(), 0);
  mkdir((outside + "/closed").c_str(), 0);
  mkdir((root + "/sub").c_str(), 0755);
  WriteFileBytes(root + "/sub/inner", "x");
  chmod((root + "/sub").c_str(), 0);
  WriteFileBytes(root + "/readonly", "y");
  chmod((root + "/readonly").c_str(), 0444);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (root + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/closed").c_str(), (root + "/to-directory").c_str()), 0);
}

TEST(TemporaryDirectory, GoesAwayWithEverythingInItButNeverThroughALink) {
  const TemporaryDirectory outside("znu-support-outside");
  std::string path;
  {
    const TemporaryDirectory directory("znu-support");
    path = directory.path();
    ASSERT_EQ(path.rfind(TemporaryRoot() + "/znu-support-", 0), 0u) << path;
    ASSERT_EQ(ModeOf(path) & 0777, 0700u) << "private to its owner";
    FillAwkwardTree(path, outside.path());
    EXPECT_EQ(directory / "readonly", path + "/readonly");
  }
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(DirectoryNames(outside.path()), (std::vector<std::string>{"closed", "victim"}));
  EXPECT_EQ(ModeOf(outside / "victim"), 0u) << "the link's target keeps its mode";
  EXPECT_EQ(ModeOf(outside / "closed"), 0u);
}

// Temporary directories go where TMPDIR says (a tmpfs on many systems), /tmp when it is unset
// or empty; the variable is put back as it was.
TEST(TemporaryDirectory, IsMadeUnderTmpdirOrElseTmp) {
  const TemporaryDirectory elsewhere("znu-support-root");
  const char* saved = getenv("TMPDIR");
  const std::string previous = saved != nullptr ? saved : "";
  struct Case {
    std::optional<std::string> tmpdir;  // nullopt: unset
    std::string root;
  };
  const Case cases[] = {{std::nullopt, "/tmp"},
                        {"", "/tmp"},
                        {elsewhere.path(), elsewhere.path()},
                        {elsewhere.path() + "//", elsewhere.path()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? "TMPDIR=\"" + *c.tmpdir + "\"" : "TMPDIR unset");
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    EXPECT_EQ(TemporaryRoot(), c.root);
    const TemporaryDirectory directory("znu-support-tmpdir");
    EXPECT_EQ(directory.path().rfind(c.root + "/znu-support-tmpdir-", 0), 0u) << directory.path();
    EXPECT_EQ(ModeOf(directory.path()) & 0777, 0700u);
  }
  if (saved != nullptr) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// A test that stops at a failed assertion still removes its directory. The failing test runs
// in a child so that its failure is not this test's.
TEST(TemporaryDirectory, IsRemovedWhenAnAssertionStopsTheTest) {
  const TemporaryDirectory record("znu-support-record");
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    [&] {
      const TemporaryDirectory directory("znu-support-stopped");
      WriteFileBytes(record / "path", directory.path());
      WriteFileBytes(directory / "data", "left behind?");
      ASSERT_TRUE(false) << "a failing assertion, on purpose";
    }();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string path = ReadFileBytes(record / "path");
  ASSERT_EQ(path.rfind(TemporaryRoot() + "/znu-support-stopped-", 0), 0u) << path;
  EXPECT_FALSE(FileExists(path));
}

TEST(TemporaryDirectory, MovedDirectoryIsRemovedOnceByItsLastOwner) {
  std::string path;
  {
    TemporaryDirectory first("znu-support-moved");
    path = first.path();
    TemporaryDirectory second(std::move(first));
    EXPECT_EQ(second.path(), path);
    EXPECT_TRUE(first.path().empty());
    {
      TemporaryDirectory gone(std::move(first));  // owns nothing, removes nothing
    }
    EXPECT_TRUE(FileExists(path));
  }
  EXPECT_FALSE(FileExists(path));
}

TEST(TestSeed, TheEnvironmentReplaysASeedAndRejectsAnythingElse) {
  const char* saved = std::getenv("ZNU_TEST_SEED");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("ZNU_TEST_SEED", "4000000000", 1);
  EXPECT_EQ(TestSeed(), 4000000000u);
  for (const char* bad : {"12x", "-", "4294967296", "seed"}) {
    setenv("ZNU_TEST_SEED", bad, 1);
    EXPECT_THROW(TestSeed(), std::runtime_error) << bad;
  }
  if (saved != nullptr) {
    setenv("ZNU_TEST_SEED", previous.c_str(), 1);
  } else {
    unsetenv("ZNU_TEST_SEED");
  }
}

TEST(Files, AMissingOrUnwritableFileIsAnErrorNotAnEmptyFile) {
  const TemporaryDirectory directory("znu-support-files");
  EXPECT_THROW(ReadFileBytes(directory / "missing"), std::runtime_error);
  EXPECT_EQ(ReadFileIfAny(directory / "missing"), "");
  EXPECT_THROW(WriteFileBytes(directory / "no-such-directory/file", "x"), std::runtime_error);
  const std::string bytes("zero\0and\xff", 9);
  WriteFileBytes(directory / "bytes", bytes);
  EXPECT_EQ(ReadFileBytes(directory / "bytes"), bytes);
  EXPECT_EQ(ReadFileIfAny(directory / "bytes"), bytes);
  ASSERT_EQ(symlink("nowhere", (directory / "dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(directory / "dangling"));
  EXPECT_EQ(DirectoryNames(directory.path()), (std::vector<std::string>{"bytes", "dangling"}));
}

TEST(ReportPattern, MatchesOnlyTheWholeReportOfItsNumber) {
  const std::string report = "\r\nError 61 occurred in module ZNUPDAT  at address 1A2B:00FF\r\n";
  EXPECT_TRUE(IsReportOf(report, 61));
  EXPECT_EQ(ReportMessage(5), "Error 05 occurred");
  const struct {
    const char* what;
    std::string output;
    int runError;
  } Rejected[] = {
      {"another number", report, 75},
      {"no leading line end", report.substr(2), 61},
      {"text after it", report + "x", 61},
      {"lower-case address", "\r\nError 61 occurred in module ZNUPDAT  at address 1a2b:00ff\r\n",
       61},
      {"one blank before at", "\r\nError 61 occurred in module ZNUPDAT at address 1A2B:00FF\r\n",
       61},
  };
  for (const auto& c : Rejected) EXPECT_FALSE(IsReportOf(c.output, c.runError)) << c.what;
}

// A program in a directory closed to others (a build tree in /root, mode 700) is run by another
// user from a copy it can reach; one others can reach already is run as it is.
TEST(ReachableBinary, AnotherUserRunsTheProgramFromAPrivateTree) {
  const TemporaryDirectory tree("znu-support-reach");
  if (!OpenToEveryUser(TemporaryRoot())) GTEST_SKIP() << "the temporary root is closed to others";
  ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree / "open").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree / "closed").c_str(), 0700), 0);
  const std::string script = "#!/bin/sh\necho ran as $(id -u)\nexit 7\n";
  const struct {
    std::string path;
    mode_t mode;
    bool open;
  } cases[] = {{tree / "open/program", 0755, true},
               {tree / "open/unreadable", 0711, false},
               {tree / "open/mine-only", 0700, false},
               {tree / "closed/program", 0755, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WriteFileBytes(c.path, script);
    ASSERT_EQ(chmod(c.path.c_str(), c.mode), 0);
    EXPECT_EQ(OpenToEveryUser(c.path), c.open);
    const std::string reachable = ReachableByAnyUser(c.path);
    EXPECT_EQ(reachable == c.path, c.open) << reachable;
    EXPECT_TRUE(OpenToEveryUser(reachable)) << reachable;
    EXPECT_EQ(ReachableByAnyUser(c.path), reachable) << "one copy per process";
    EXPECT_EQ(ReadFileBytes(reachable), script);
    if (geteuid() != 0) continue;
    HeadlessOptions options;
    options.binary = c.path;
    options.directory = tree.path();
    options.userId = NobodyUserId();
    options.groupId = NobodyGroupId();
    const HeadlessEnd end = RunHeadless(options);
    EXPECT_EQ(end.status, 7) << DescribeEnd(end);
    EXPECT_EQ(end.output, "ran as " + std::to_string(NobodyUserId()) + "\n") << DescribeEnd(end);
  }
}

}  // namespace
