// What a run (or a revert) does with one listed entry, decided in one place in the order a run
// asks: the run's main flow acts on the plan, and the check and the revert's check report it, so
// that they cannot come apart.
//
// The plan takes everything a run decides before it writes anything: an entry passed over by
// its listing facts, a stop asked for before the entry's turn, a file that cannot be opened
// (another program's lease on it, and another user's entry that the runner may not read or that
// went away since the listing, leave it alone; anything else stops the run), its layout, an
// empty file, the bars to its replacement (in use by another program, fixed in place, read-only,
// another user's), a directory the scratch file cannot be created in or that has no free name
// for it, and the 4 GiB position limit. What only the conversion itself can find out comes after
// the plan: a program that opens the file during it, a full disk, a change under it, a stop.
#pragma once

#include <cstddef>
#include <vector>

#include "console/record_files.h"
#include "converter/already_converted.h"
#include "converter/data_file_replacement.h"
#include "converter/revert_file.h"
#include "dirlist/matching_files.h"
#include "replacement/replacement_bars.h"
#include "replacement/watch.h"

enum class EntryAction {
  PassOver,    // not a regular file, or no DOS name: never opened
  NotBegun,    // a stop (Ctrl+C, a signal) was asked for before its turn or while its layout
               // was read: left as it was, whatever its layout
  Convert,     // in the old layout, and nothing bars its conversion (a revert: in the new layout
               // with no added text in use, and nothing bars turning it back)
  Skip,        // already in the new layout (a revert: in the old one)
  Empty,       // no byte at all: nothing to convert, left as it is
  LeaveAlone,  // its layout not clear, or barred or not opened (see leftAlone), or, for a
               // revert, added text in use: the run goes on
  Stop,        // the run ends here with runError, before it changes anything
};

// Why a run stops at an entry.
enum class StopCause {
  None,
  CannotOpen,      // the file cannot be opened for reading (gone, refused, not ordinary)
  Barred,          // its replacement is refused (see bar): fixed in place or read-only
  ScratchRefused,  // the directory takes no scratch file (not writable, read-only medium)
  NoScratchName,   // entries the runs did not make hold every name of the scratch file (67)
  TooLarge,        // its conversion would pass the 4 GiB position limit
};

struct EntryPlan {
  EntryAction action = EntryAction::PassOver;
  DataFileVerdict verdict;                    // the layout found, for an entry that was opened
  ReplacementBar bar = ReplacementBar::None;  // for an old-layout file whose replacement is barred
  LeftAlone leftAlone = LeftAlone::No;        // for LeaveAlone by a bar or unopened: why
  // For LeaveAlone: the file was not opened (another program's lease on it, or another user's
  // entry that may not be read or is gone), so its layout is not known.
  bool unopened = false;
  StopCause stopCause = StopCause::None;
  int runError = 0;  // for Stop: the error the run ends with
  // For Stop: the words of the run's last line on standard error, or nullptr for the words of
  // runError.
  const char* failureCause = nullptr;
  // The bars to its replacement were asked: the check's look at the other processes was made.
  bool replacementAsked = false;
  // For Convert in a run (PlanLook::BeginWatch): the data file, left open and watched for
  // ConvertWatchedDataFile (convert_file.h). For every other plan no file is left open.
  DataFileUnderWay file;
};

// How the plan learns whether another program has the file open.
enum class PlanLook {
  // The check's way: only looks (BarToReplacement), and leaves no file open.
  LookOnly,
  // A run's way: begins the conversion's own watch of the file (WatchDataFile), its one look.
  // For Convert the data file stays open and watched (EntryPlan::file).
  BeginWatch,
};

// Which way the file would be replaced.
enum class PlanWay {
  Upgrade,  // a run: old layout to new
  Revert,   // --revert: new layout back to old
};

// Plans the listed entry as a run (or a revert) takes it. Creates and writes nothing, and ends
// the program only on a failure that would end a run as well (a failing read, say). A revert
// is planned only by looking.
EntryPlan PlanListedEntry(const MatchingFile& listed, PlanLook look,
                          PlanWay way = PlanWay::Upgrade);

// For the checks, which look at the other processes for every file whose replacement they plan
// (PlanLook::LookOnly, where no lease is taken): once the entry at `at` of the listing was
// looked at so (plan.replacementAsked) and the entries after it are not open ahead already
// (from aheadUntil on), opens them ahead of their turn (OpenListedFilesAhead), so that one look
// serves them all; aheadUntil then is the first entry not taken. A directory whose files need no
// such look (all in the new layout, say) gets none.
void OpenAheadAfterALook(const std::vector<MatchingFile>& listing, std::size_t at,
                         const EntryPlan& plan, std::size_t& aheadUntil);

// The plan of a listed entry whose opening was refused with runError, for the reason why: left
// alone, unopened, when another program holds a lease on it, or when it is another user's entry
// that the runner may not read or that is gone or no ordinary file since the listing (no other
// user can stop the run); else a stop with runError (CannotOpen). For the run, the check and
// both ways of the revert.
EntryPlan PlanRefusedOpening(const MatchingFile& listed, int runError, OpenRefusal why);

// The plan of a file a revert has gone through (RevertDataFile, which opened it): what it found
// and did, as the plan of the revert's check says it, so that the revert and its check are
// worded alike. A file turned back is Convert; one the revert left as it is for another program
// or its owner is LeaveAlone with the bar it met; a stop asked for while its layout was read is
// NotBegun. A refused opening is PlanRefusedOpening's, and a stop during the turning back is
// the caller's to say.
EntryPlan PlanOfRevert(const DataFileRevert& revert);
