#include "platform/worker_threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every share runs exactly once, share 0 on the calling thread, every other on a thread of its
// own that blocks every signal (so a signal can only reach the calling thread); the calling
// thread's own signal mask is as before.
TEST(RunOnWorkerThreads, RunsEachShareOnceOffTheCallingThreadWithSignalsBlocked) {
  for (int count : {1, 2, 4, 7}) {
    SCOPED_TRACE(count);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    std::mutex lock;
    std::vector<int> runs(count, 0);
    std::vector<std::thread::id> threads(count);
    std::vector<bool> allBlocked(count, false);
    const std::thread::id caller = std::this_thread::get_id();
    RunOnWorkerThreads(count, [&](int index) {
      sigset_t mask;
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      bool blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1 &&
                     sigismember(&mask, SIGHUP) == 1 && sigismember(&mask, SIGWINCH) == 1;
      std::lock_guard<std::mutex> hold(lock);
      ++runs[index];
      threads[index] = std::this_thread::get_id();
      allBlocked[index] = blocked;
    });
    for (int index = 0; index < count; ++index) {
      EXPECT_EQ(runs[index], 1) << "share " << index;
      if (index == 0) {
        EXPECT_EQ(threads[index], caller);
      } else {
        EXPECT_NE(threads[index], caller) << "share " << index;
        EXPECT_TRUE(allBlocked[index]) << "share " << index << " takes signals";
      }
    }
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGWINCH}) {
      EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
    }
  }
}

// The shares run at the same time: each waits until all have started.
TEST(RunOnWorkerThreads, SharesRunSideBySide) {
  constexpr int Count = 4;
  std::atomic<int> started = 0;
  std::atomic<bool> allMet = true;
  RunOnWorkerThreads(Count, [&](int) {
    ++started;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started < Count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (started < Count) allMet = false;
  });
  EXPECT_TRUE(allMet);
}

// The processors counted are those the process may run on: pinned to one, it counts one.
TEST(AvailableProcessors, CountsTheProcessorsThisProcessMayUse) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(AvailableProcessors(), CPU_COUNT(&set));
  pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    _exit(AvailableProcessors() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
