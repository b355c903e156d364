// znupdat --check: tells what a run would do with each data file of the current directory,
// without changing anything.
#pragma once

// Writes on standard output one line per data file a run would consider, in the order a run
// takes them, saying what the run would do with it and why, then a one-line summary. Opens no
// file for writing, creates none, takes no lock and uses no terminal.
//
// Ends the program: 0 when no file needs the upgrade, 1 when at least one does. When a run
// would stop at a file with an error before changing it (unreadable, read-only, too large),
// every file is still listed and the end is the error of the first such file; any other
// failure ends the check at once with its error number.
[[noreturn]] void RunCheck();
