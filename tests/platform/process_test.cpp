#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/headless_run.h"
#include "support/test_files.h"

namespace {

// The user and process id kept by a process are its own: a child forked after the parent asked
// answers with its own id, and with the user it took on after the fork.
TEST(ProcessIdentity, AForkedChildAnswersWithItsOwnIdAndUser) {
  EXPECT_EQ(RunnerUserId(), geteuid());
  EXPECT_EQ(ThisProcessId(), static_cast<long>(getpid()));
  ChildResult child = RunInChild([] {
    if (ThisProcessId() != static_cast<long>(getpid())) _exit(1);
    if (geteuid() == 0) {
      if (setuid(static_cast<uid_t>(NobodyUserId())) != 0) _exit(3);
      if (RunnerUserId() != static_cast<std::uint32_t>(NobodyUserId())) _exit(2);
    }
  });
  EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
  EXPECT_EQ(RunnerUserId(), geteuid()) << "the parent's own is still its own";
}

}  // namespace
