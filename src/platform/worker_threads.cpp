/*
 * Counts the processors open to this process and shares numbered pieces of work between the
 * calling thread and new ones.
 */
#include "platform/worker_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <vector>

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask leaves out processors this process is kept off, which a plain hardware count
  // may include.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? static_cast<int>(known) : 1;
}

void RunOnWorkerThreads(int count, const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  std::vector<int> refused;
  if (count > 1) {
    // A new thread starts with its creator's signal mask: all blocked while they are made.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (int index = 1; index < count; ++index) {
      try {
        threads.emplace_back(work, index);
      } catch (const std::system_error&) {
        refused.push_back(index);
      }
    }
    // Restored before work(0), so the calling thread takes signals again while the workers keep
    // theirs blocked.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  work(0);
  for (int index : refused) work(index);
  for (std::thread& thread : threads) thread.join();
}
