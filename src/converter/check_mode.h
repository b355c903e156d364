// znupdat --check: tells what a run would do with each data file of the current directory,
// without changing anything.
#pragma once

// Writes on standard output one line per data file a run would consider, in the order a run
// takes them, saying what the run would do with it and why, then a one-line summary. Opens no
// file for writing, creates none, takes no lock and uses no terminal.
//
// Ends the program: 0 when no file needs the upgrade, 1 when at least one does. When a file
// cannot be read, every file is still listed and the end is that file's error number, the one
// a run stops with there; any other failure ends at once with its error number.
[[noreturn]] void RunCheck();
