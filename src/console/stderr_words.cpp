/*
 * Holds the wording for standard error, as constants and as functions that build a line, and
 * writes nothing itself. The failure words are constant arrays and literals picked by a switch, so
 * they can be used even when memory has run out; a cause and its number are filled into one of the
 * two failure formats. The other lines that carry counts or names are built as std::string and so
 * allocate. Names go in unaltered, which leaves making them printable to the caller.
 */
#include "console/stderr_words.h"

#include "console/counted_noun.h"
#include "console/exit_statuses.h"
#include "platform/terminal.h"

// --- The last line after a failure.

const char FailureLineWithSubject[] = "znupdat: %s: %s (error %d)";
// Without a subject the first %s is the cause, so the two forms need different argument lists.
const char FailureLineWithoutSubject[] = "znupdat: %s (error %d)";

// The result points to a literal that lives as long as the program, so nobody frees it. A number
// with no case of its own still gets usable words, never null.
const char* FailureCauseWords(int runError) {
  switch (runError) {
    case RunErrorArgumentOutOfRange:
      return "an argument is out of range";
    case RunErrorNoMemory:
      return "memory ran out";
    case RunErrorWriteFault:
      return "the output could not be written";
    case RunErrorBadFileNumber:
      return "the file has no name (the directory changed during the run)";
    case RunErrorFileNotFound:
      return "the file is gone (removed or renamed after the listing)";
    case RunErrorFileAlreadyOpen:
      return "the file is already open";
    case RunErrorDeviceFault:
      return "the disk reported a fault";
    case RunErrorFileExists:
      return "a file of that name is in the way";
    case RunErrorDiskFull:
      return "the disk is full";
    case RunErrorBadRecordNumber:
      return "the file is too large: in the new layout it would pass the 4 GiB limit";
    case RunErrorBadFileName:
      return "the name is not a DOS file name";
    case RunErrorDirectoryFull:
      return "the directory is full";
    case RunErrorWriteProtectedOrSharing:
      // One number covers three situations, so the words name them all; ChangedDuringConversion
      // and AnotherRunWorksHere below are narrower, for places that know which one it was.
      return "the file was changed by another program, another run works here, or the disk is "
             "read-only";
    case RunErrorCrossDevice:
      return "the file cannot be moved to another disk";
    case RunErrorAccessDenied:
      return "access denied";
    case RunErrorPathNotFound:
      return "the directory is not there";
    default:
      return "the run failed";
  }
}

const char StandardOutputSubject[] = "standard output";

const char DirectoryNotReadable[] = "the directory may not be read";
const char AnotherRunWorksHere[] = "another run is under way in this directory";
// The names are spelt out here, so they must change together with the sequence that
// LockDataDirectory tries.
const char NoFreeLockName[] =
    "every lock file name (VUZ.LCK, VUZ00001.LCK to VUZ99999.LCK) is taken by entries no run "
    "of yours made";
const char NoFreeScratchName[] =
    "every scratch file name (VUZ.TMP, VUZ00001.TMP to VUZ99999.TMP) is taken by entries no "
    "run of yours made";
const char OwnerOrAccessChanged[] = "its owner or access was changed during its conversion";
const char ReadOnlyFailureCause[] = "the file is read-only";
const char FixedInPlaceFailureCause[] = "the file is immutable, append-only or a mount point";
const char ChangedDuringConversion[] =
    "the file was changed by another program during its conversion";
const char MadeReadOnlyDuringConversion[] = "the file was made read-only during its conversion";
// The first %s takes a whole cause and the second a file name, so the result reads as a longer
// cause.
const char KeptAsFormat[] = "%s; what it held before is kept as %s";

// --- The refusal of a terminal.

std::string UnusableTerminalLine(TerminalStart start, const std::string& term) {
  const std::string named = "TERM=" + term;
  std::string problem;
  switch (start) {
    case TerminalStart::NoType:
      problem = "TERM is not set";
      break;
    case TerminalStart::UnknownType:
      problem = named + " is a terminal type with no description installed here";
      break;
    case TerminalStart::CannotDraw:
      problem = named + " is a terminal type that cannot place the cursor";
      break;
    // Started would land here too, so this line is only for a start that did not succeed.
    default:
      problem = "there is no terminal to draw on (" + named + ")";
      break;
  }
  return "znupdat: cannot show its screens: " + problem +
         "; nothing was changed. Start it with a terminal type it knows, for example: "
         "TERM=xterm-256color znupdat";
}

// --- Lines of runs and reverts.

const char NothingChangedLine[] = "znupdat: interrupted: nothing was changed\n";

// Unlike NothingChangedLine, this text has no line feed at its end.
const char InputEndedBeforeConfirmationLine[] =
    "znupdat: the input ended before the update was confirmed; nothing was changed";

// With stoppedAt "A.DAT" and begun true, the count is followed by ", A.DAT left in the old
// layout"; with begun false, by ", A.DAT left as it was". An empty stoppedAt ends the line after
// the count, and begun is then ignored.
std::string RunInterruptedLine(std::int64_t updated, const std::string& stoppedAt, bool begun) {
  std::string line = "znupdat: interrupted: " + CountedNoun(updated, "file", "files") + " updated";
  if (!stoppedAt.empty()) {
    line += ", " + stoppedAt + (begun ? " left in the old layout" : " left as it was");
  }
  return line;
}

// The words in left follow the name after one space, and are dropped when stoppedAt is empty.
std::string RevertInterruptedLine(int reverted, const std::string& stoppedAt,
                                  const std::string& left) {
  std::string line =
      "znupdat: interrupted: " + CountedNoun(reverted, "file", "files") + " reverted";
  if (!stoppedAt.empty()) line += ", " + stoppedAt + " " + left;
  return line;
}

std::string LeftAloneLine(std::int64_t leftAlone) {
  return "znupdat: " + CountedNoun(leftAlone, "file", "files") +
         " left alone; znupdat --check tells which and why";
}

// --- The command line.

const char UsageLine[] =
    "Usage: znupdat [--check | --revert [--check] | -h | -V]  (see znupdat --help)";

std::string ExtraOperandLine(const std::string& operand) {
  return "znupdat: extra operand '" + operand + "'";
}
