// znupdat --revert: turns the data files of the current directory that are in the new layout
// back into the old one, and --revert --check, which tells what a revert would do.
#pragma once

enum class RevertAction {
  Check,   // tell what a revert would do, changing nothing
  Revert,  // do it
};

// Writes on standard output one line per entry a run would consider, in the order a run takes
// them, saying what the revert does (or would do) with it and why, then a one-line summary.
// Shows no screen and asks no question. A file is turned back when it is in the new layout and
// the added text of every record is blank; one whose added text is in use, one in the old
// layout, an empty one, one whose layout is not clear or whose last record is cut short, and
// entries a run passes over are listed and left as they are. The revert takes the directory
// lock and replaces each file through the same steps as a run; the check opens no file for
// writing, creates none and takes no lock.
//
// Ends the program: 0 when no file is (for the check) or is left (for the revert) in the new
// layout, 1 when one is. The check lists every file when a revert would stop at one with an
// error (unreadable, read-only) and ends with the error of the first; the revert ends at such
// a file with its error report, as a run does, after the files before it. Ctrl+C or an ending
// signal stops the revert as it stops a run: the file under way is left in the new layout
// ("interrupted: left in the new format"), the files before it stay turned back, the summary
// and a line on standard error say where it stopped, and it ends with 128 + the signal's
// number.
[[noreturn]] void RunRevert(RevertAction action);
