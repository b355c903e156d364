// The run's two steps of taking its directory's lock (run_lock.h) as one, for tests that take
// the lock without listing the directory in between: the lock taken, then the look for another
// run that holds one of another number, which ends the process with 70.
#pragma once

#include "replacement/run_lock.h"

inline void LockDataDirectory() {
  TakeDataDirectoryLock();
  EndIfAnotherRunHere();
}
