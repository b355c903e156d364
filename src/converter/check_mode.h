// znupdat --check: tells what a run would do with each data file of the current directory,
// without changing anything.
#pragma once

#include <functional>
#include <vector>

#include "console/texts.h"
#include "converter/report_words.h"
#include "dirlist/matching_files.h"

// Where the check's lines go, one at a time, each before the next entry is looked at.
using CheckLineOutput = std::function<void(const Text& line)>;

// The check over a listing (in the order a run takes it): one line per entry and the summary
// line to writeLine. Gives the exit status: the error of the first entry a run would stop at,
// else 1 when some file is not in the new layout (to update or left alone), else 0.
int CheckListing(const std::vector<MatchingFile>& listing, const CheckLineOutput& writeLine);

// CheckListing over the current directory's listing, on standard output: one line per data file a
// run would consider, in the order a run takes them, saying what the run would do with it and why,
// then a one-line summary. Opens no file for writing, creates none, takes no lock and uses no
// terminal.
//
// Ends the program: 0 when no file needs the upgrade, 1 when at least one does or is left
// alone (a link or a name that is no DOS name among them), 70 when another run is under way. When a
// run would stop at a file with an error before changing it (unreadable, read-only, too large),
// every file is still listed and the end is the error of the first such file; any other
// failure ends the check at once with its error number.
[[noreturn]] void RunCheck();

// Ends a check, before it reads any data file, when a run (or a revert) started now could not
// take the directory's lock: another one holds it (70; reading the file under way would only
// disturb that run), or entries no run made hold every name of the lock file (67). `work` is
// what a start now would be (a run, a revert): the summary says it ends with that error, and
// so does the check. Returns when the lock could be taken.
void SayWhetherWorkCanStart(ReportWork work);
