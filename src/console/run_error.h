// The end of the program: the numbered fatal error report and every other end. The numbers
// are in exit_statuses.h.
#pragma once

#include <string_view>

#include "console/call_site.h"
#include "console/exit_statuses.h"

// What the end of the program gives back, in the order it does so. Each room that holds
// something the process must give back registers its step; the end runs the steps of each stage
// once, in the order they were registered, whichever way the program ends.
enum class EndStage {
  CloseFiles,        // the record files: every open file closed
  GiveBackTerminal,  // the console: the terminal as it was before the program took it over
};

// Registers a step to run at the end (a few per stage at most). Returns true, so that a room can
// register from the initializer of a constant.
bool RegisterEndStep(EndStage stage, void (*step)());

// Run first thing: afterwards the fatal report always has somewhere to go that no data file
// can be (standard input, output and error that were closed are opened on /dev/null, so a file
// opened later never gets their numbers), a reader that went away does not end the process
// before its exit status says what happened, and running out of memory ends with report 7.
void PrepareFatalErrorReport();

// Writes the report (CR LF, "Error nn occurred" or "Unprintable error", the module and the
// call site's address, CR LF), closes all files, waits for a key when the console is
// interactive, gives the terminal back and ends the process with the RunError as exit status,
// so a script can tell a failed upgrade from a good one. As the last thing, after the terminal
// was given back, one line on standard error names the file and the cause ("znupdat:
// LOG1993.LGD: the file is read-only (error 75)"). It needs no memory beyond what it holds: it
// also reports that memory ran out.
[[noreturn]] void FatalErrorReport(int runError, CallSite where = CallSite::Current());

// The one way out of the program other than the fatal report (and a signal): closes all files,
// gives the terminal back and ends the process with the status (one of exit_statuses.h). A last
// line that is not empty (without its line end) is then written on standard error, after the
// terminal has been given back, so that it stays below the last screen, and also when there is
// no terminal.
[[noreturn]] void EndProgram(int status = ExitStatusNormal, std::string_view lastLine = {});

// The status of an end that the place where the program stands decides rather than the end
// itself (the end of the input, a terminal that is gone): at a prompt before anything was done,
// or at the closing screen. ExitStatusNormal until it is set.
void SetPlannedEndStatus(int status);
int PlannedEndStatus();

// The last line on standard error of such an end (a literal; nullptr for none, as from the
// start): at a prompt it tells a script why the run ended although nothing was answered.
void SetPlannedEndLine(const char* line);
const char* PlannedEndLine();

// What the last line on standard error names after a failure: the file the run is working on
// (empty: none), and, when the failing step knows it better than its number says, the cause in
// plain words (a literal, or nullptr for the words of the number). Both are copied or kept
// without allocating; the name is kept as a terminal can show it (printable_text.h). The line
// is broken at words to fit 80 columns, as is EndProgram's last line.
void SetFailureSubject(std::string_view fileName);
void SetFailureCause(const char* words);
