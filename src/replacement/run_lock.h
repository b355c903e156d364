// One run per directory. Two runs converting in the same directory would each take the other's
// scratch file for its own; the lock keeps the second one out from the start.
#pragma once

#include <string>
#include <vector>

#include "console/call_site.h"

// Takes the current directory's lock, held until UnlockDataDirectory or the end of the
// process: a second run in the same directory ends at once with 70 (a sharing or lock
// violation), before touching anything. The lock is the run's own lock file, "VUZ.LCK" (or,
// when an entry this user's runs did not make holds that name, "VUZ00001.LCK" and so on),
// created private to the user, locked, and removed at the end; a lock file left by a run that
// was killed is taken again. Nobody else can take it: a user who can only read the directory
// cannot stop the run. In a directory the run may not write in, nothing can be converted; the
// run goes on without the lock and says so at the first file it would convert.
//
// In two steps, for a run that lists the directory in between (and then takes the names of
// other runs' lock files from that listing): the lock taken, then the look for another run
// holding one of another number, which ends the run with 70 as well.
void TakeDataDirectoryLock(CallSite where = CallSite::Current());
void EndIfAnotherRunHere(CallSite where = CallSite::Current());

// The run's work in the directory is done: its lock file goes now, while it is still held. The
// end of the program does the same for a run that ends earlier.
void UnlockDataDirectory();

// Whether another run of this user holds a lock here: a run started now would end with 70.
// Takes nothing, so it never keeps a run waiting.
bool AnotherRunUnderWay();

// The lock file also notes the scratch name this run is about to make a file under, before it
// makes it: a run cut short by a kill or a power cut leaves its lock file, and the note in it
// tells the next run which entry of the scratch names a run of this user made. An entry no run
// noted may be anyone's: a hard link another user made to the runner's file, a file of an
// earlier version of the program, the user's own. Without the lock (a directory the run may not
// write in, where no scratch file can be made either) nothing is noted.
void NoteScratchName(const std::string& name);

// True when this run's lock file notes `name` now: a creation under that name needs no note,
// and so no look first at what the name holds (the look keeps a note from naming an entry a run
// did not make; the exclusive creation refuses any entry there).
bool ScratchNameNoted(const std::string& name);

// The scratch names noted by runs of this user that were cut short: in the lock file this run
// took, as it was when taken, and in every other lock file of this user's here that no run
// holds. Only reads: the check asks it too, holding no lock.
std::vector<std::string> ScratchNamesOfCutShortRuns();

// Whether a run could take a lock file here: some name of the sequence is free or holds a lock
// file of this user's runs. When entries the runs did not make hold every one of them (another
// user may make a hundred thousand entries in a sticky directory in a few seconds), a run ends
// at once with 67, before touching anything, with NoFreeLockName on standard error. Only looks.
bool RunLockNameFree();
