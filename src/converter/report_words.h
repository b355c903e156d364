// The words of the plain lines of the modes that use no screen, --check, --revert and
// --revert --check, every one in this file and report_words.cpp: what an entry is (worded once
// for every mode), what each mode does with it, and the summaries. A change of wording touches
// these two files only; report_lines.h lays the words out into lines.
#pragma once

#include <cstdint>

#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/leftover_content.h"
#include "dirlist/matching_files.h"
#include "replacement/left_alone.h"
#include "replacement/replacement_bars.h"

// What an entry is, and what is done (or would be done) with it: the two halves of its line.
struct EntryWords {
  Text state;
  Text action;
};

// The work a line speaks of: a run (for the check), a revert (for the revert's check).
enum class ReportWork { Run, Revert };

// --- What an entry is: the same words in every mode.

// The words of a layout, at the start of what a file is.
extern const Text OldFormatWords;  // "old format"
extern const Text NewFormatWords;  // "new format"

// The words for the error an opening refused a file with ("access denied", ...).
Text RunErrorWords(int runError);

// What an entry passed over by its listing facts is (see PassedOver).
Text PassedOverState(const MatchingFile& listed);

// What a file in the new format whose last record is cut short is, and one whose format is not
// clear.
Text TornEndState(const DataFileVerdict& file);
Text DoubtfulState(const DataFileVerdict& file);

// What a file left alone before it could be opened is ("in use by another program", "owned by
// another user"): its layout is not known.
Text UnopenedState(LeftAlone why);

// What a converted file with old records appended is: "new format, 20 old records appended".
Text AppendedState(const DataFileVerdict& file);

// What a file the replacement is barred from is, after the words of its format ("old format,
// in use by another program", "new format, but read-only", ...); empty for no bar.
Text BarredState(ReplacementBar bar, const Text& format);

// What a file to be replaced is, after the words of its format, when its directory takes no
// scratch file (for the error runError), and when entries no run made hold every name of the
// scratch file.
Text ScratchRefusedState(const Text& format, int runError);
Text NoScratchNameState(const Text& format);

// What a file is that cannot be opened for reading.
Text CannotBeReadState(int runError);

// What an old-format file is whose conversion would pass the 4 GiB position limit.
extern const Text TooLargeState;

// What an entry passed over is that holds (or, as a link, leads to) data in the old format.
Text PassedOverOldFormatState(const MatchingFile& listed);

// What a file under the scratch file's names is: "holds data no data file holds", ...
Text LeftoverState(LeftoverFate fate);

// What an empty data file is.
extern const Text EmptyState;

// --- What the check says a run does with an entry, and the check's summary.

// An old-format file of `whole` records and a last piece of `piece` bytes (0 to 116), which a
// run keeps as one more, short, record (shortRecordKept) or drops.
EntryWords OldFormatRunWords(std::int64_t whole, std::int64_t piece, bool shortRecordKept);

// A file in the new format, of `whole` records, `wrong` of them with a day number that is not
// the one of their date.
Text NewFormatState(std::int64_t whole, std::int64_t wrong);

// What a run does with a file in the new format with old records appended.
extern const Text RunConvertsAppended;
// With an empty file.
extern const Text NothingToUpdate;

// What the work does with an entry it skips, leaves alone or stops at.
Text SkipsIt(ReportWork work);
Text LeavesItAlone(ReportWork work);
Text StopsHere(ReportWork work, int runError);
// What the work does with an entry after the one it stops at (its name shown as `stopAt`).
Text NotReached(ReportWork work, const Text& stopAt);
// What the work does with a file under the scratch file's names: removes or keeps it.
Text LeftoverAction(ReportWork work, bool removed);

// A check's summary line before any file is read, when work started now would end with the
// error `status` because another run is under way, or no lock file name is free.
Text AnotherRunSummary(ReportWork work, int status);
Text NoLockNameSummary(ReportWork work, int status);

// A part of a summary line: ", 3 empty", or nothing for a count of 0.
Text SummaryPart(int count, const char* words);

// What the summaries of a check and of a revert (or its check) both count: the entries listed,
// empty, left alone and skipped, and whether the work stops at a file: firstStop (its name as
// shown), firstRunError.
struct SummaryCounts {
  int listed = 0;
  int empty = 0;
  int leftAlone = 0;
  int skipped = 0;
  bool stops = false;
  Text firstStop;
  int firstRunError = 0;
};

// The counts of a check's summary.
struct CheckCounts {
  SummaryCounts shared;
  int toUpdate = 0;
  int upToDate = 0;
};
Text CheckSummary(const CheckCounts& counts);

// --- What the revert does (done) or its check says it would do, and their summaries.

// What a file in the new format is whose added text is in use, after the words of its format.
Text AddedTextInUseState(const Text& format);

// What the revert does with a file it turns back, one it skips (in the old format, or passed
// over and holding nothing), one whose added text is in use, and an empty one.
Text TurnsItBack(bool done);
Text RevertSkips(bool done);
extern const Text LeftAsItIs;
extern const Text NothingToRevert;
// What it does with a file under the scratch file's names.
Text RevertLeftoverAction(bool done, bool removed);

// The line of the entry a stop (Ctrl+C, a signal) came at: what it is, and what the stop left
// of it: in the new format (during its turning back), or as it was (before it began).
extern const Text InterruptedState;
extern const Text LeftInTheNewFormat;
extern const Text LeftAsItWas;

// The counts of a revert's summary, or its check's.
struct RevertCounts {
  SummaryCounts shared;
  int turnedBack = 0;
  int addedTextInUse = 0;
  int oldFormat = 0;
};
// The summary without its full stop.
Text RevertSummaryWords(const RevertCounts& counts, bool done);
// What ends the summary of a revert a stop interrupted: at the entry shown as stoppedAt, which
// the stop left as `left` says, or after the last entry (stoppedAt empty).
Text InterruptedSummaryEnd(const Text& stoppedAt, const Text& left);

// What the summary of a check or a revert's check adds on a file system where a program that has
// a data file open by another path cannot be seen: " Note: ... close the logbook program first."
extern const Text HiddenOpenersNoteWords;
