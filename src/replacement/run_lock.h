// One run per directory. Two runs converting in the same directory would each take the other's
// scratch file for its own; the lock keeps the second one out from the start.
#pragma once

#include "console/call_site.h"

// Takes the current directory's lock, held until UnlockDataDirectory or the end of the
// process: a second run in the same directory ends at once with 70 (a sharing or lock
// violation), before touching anything. The lock is the run's own lock file, "VUZ.LCK" (or,
// when an entry this user's runs did not make holds that name, "VUZ00001.LCK" and so on),
// created private to the user, locked, and removed at the end; a lock file left by a run that
// was killed is taken again. Nobody else can take it: a user who can only read the directory
// cannot stop the run. In a directory the run may not write in, nothing can be converted; the
// run goes on without the lock and says so at the first file it would convert.
void LockDataDirectory(CallSite where = CallSite::Current());

// The run's work in the directory is done: its lock file goes now, while it is still held. The
// end of the program does the same for a run that ends earlier.
void UnlockDataDirectory();

// Whether another run of this user holds a lock here: a run started now would end with 70.
// Takes nothing, so it never keeps a run waiting.
bool AnotherRunUnderWay();
