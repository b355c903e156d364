// Work shared out over a few threads of this process.
#pragma once

#include <functional>

// The processors this process may run on (at least 1).
int AvailableProcessors();

// Runs work(0) to work(count - 1) at the same time and returns once every one has finished.
// work(0) runs on the calling thread; the others run on threads of their own, which take no
// signals, so that every signal is handled on the calling thread as before. When the system
// refuses a thread, that share of the work runs on the calling thread too.
void RunOnWorkerThreads(int count, const std::function<void(int)>& work);
