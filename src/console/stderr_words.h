// The words of every line the program writes on standard error, in this file and
// stderr_words.cpp: the last line after a failure (its file, its cause, its number), the
// causes the rooms name for their failures, the refusal of a terminal, and the lines of a run
// or a revert that a stop interrupted or that left files alone. A change of wording touches
// these two files only. The words of a failure are plain constants: the report that writes
// them must not need memory, since running out of it is reported too.
#pragma once

#include <cstdint>
#include <string>

// How the terminal answered at start (platform/terminal.h).
enum class TerminalStart;

// --- The last line after a failure.

// The line's forms, with the file's name, the cause and the number, or without the name.
extern const char FailureLineWithSubject[];     // "znupdat: %s: %s (error %d)"
extern const char FailureLineWithoutSubject[];  // "znupdat: %s (error %d)"

// The cause of a failure in the words of its number, when no room named another.
const char* FailureCauseWords(int runError);

// What a failure to write the reports of the check and the revert names as its subject.
extern const char StandardOutputSubject[];

// The causes the rooms name for their failures.
extern const char DirectoryNotReadable[];
extern const char AnotherRunWorksHere[];
extern const char NoFreeLockName[];
extern const char NoFreeScratchName[];
extern const char OwnerOrAccessChanged[];
extern const char ReadOnlyFailureCause[];
extern const char FixedInPlaceFailureCause[];
extern const char ChangedDuringConversion[];
extern const char MadeReadOnlyDuringConversion[];
// A cause and the name of the file that stays under the scratch name: "...; what it held before
// is kept as VUZ.TMP".
extern const char KeptAsFormat[];  // "%s; what it held before is kept as %s"

// --- The refusal of a terminal that cannot show the screens.

// The whole line, for what is wrong with it and TERM's value (shown as a terminal can show it).
std::string UnusableTerminalLine(TerminalStart start, const std::string& term);

// --- Lines of runs and reverts.

// A stop (Ctrl+C, a signal) before anything was changed; with its line feed.
extern const char NothingChangedLine[];

// A run whose input ended (standard input /dev/null, a pipe run dry) at the intro or the
// confirmation window.
extern const char InputEndedBeforeConfirmationLine[];

// A run a stop interrupted: how many files it updated, and the file it stopped at (empty for
// after the last one), stopped during its conversion (begun) or before it.
std::string RunInterruptedLine(std::int64_t updated, const std::string& stoppedAt, bool begun);

// A revert a stop interrupted: how many files it reverted, and the file it stopped at (shown
// as a terminal can show it; empty for after the last one) with what the stop left of it.
std::string RevertInterruptedLine(int reverted, const std::string& stoppedAt,
                                  const std::string& left);

// A run without a terminal that left files alone.
std::string LeftAloneLine(std::int64_t leftAlone);

// --- The command line.

// The line after a wrong argument.
extern const char UsageLine[];

// A word on the command line that is no option.
std::string ExtraOperandLine(const std::string& operand);
