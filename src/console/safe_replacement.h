// Replacing a data file by its conversion so that nothing is ever lost, whatever happens
// meanwhile (a crash, a kill, a full disk, a second run, a file changed under the run, another
// program that has the file open, a neighbour swapping links in):
//
//   LockDataDirectory        one run per directory, for the run's whole life
//   WatchDataFile            nobody else has the data file open, and any later opening is seen
//   RemoveScratchLeftovers   what runs of this user left behind when they were killed
//   CreateScratchRecordFile  a fresh private scratch file with the data file's owner, group,
//                            attributes and permissions, or no conversion at all
//   ReserveRecords           its space, and the position limit, before the first record
//   ...                      the caller writes the records, asking DataFileWatchHeld
//   ReplaceFile              owner, attributes and permissions again, sync, identity checks, one
//                            atomic exchange of the two names, checked, directory sync
//
// At every instant the data file's name holds its complete old content or its complete new
// one. A failure ends the run through FatalErrorReport with its RunError number; a data file
// that another program has open, or that cannot keep its owner, is left alone instead and the
// run goes on. The scratch file is removed on every end but a kill or a power cut.
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "console/texts.h"

// Why a data file was left as it is while the run went on with the next one.
enum class LeftAlone {
  No,                     // the file was converted (or needed nothing)
  InUseByAnotherProgram,  // another process has it open, or opened it during the conversion
  OwnedByAnotherUser,     // its replacement could not keep its owner
};

// Takes the current directory's lock, held until UnlockDataDirectory or the end of the
// process: a second run in the same directory ends at once with 70 (a sharing or lock
// violation), before touching anything. The lock is the run's own lock file, "VUZ.LCK" (or,
// when an entry this user's runs did not make holds that name, "VUZ00001.LCK" and so on),
// created private to the user, locked, and removed at the end; a lock file left by a run that
// was killed is taken again. Nobody else can take it: a user who can only read the directory
// cannot stop the run. In a directory the run may not write in, nothing can be converted; the
// run goes on without the lock and says so at the first file it would convert.
void LockDataDirectory(CallSite where = CallSite::Current());

// The run's work in the directory is done: its lock file goes now, while it is still held. The
// end of the program does the same for a run that ends earlier.
void UnlockDataDirectory();

// Whether another run of this user holds a lock here: a run started now would end with 70.
// Takes nothing, so it never keeps a run waiting.
bool AnotherRunUnderWay();

// Removes the scratch files that earlier runs of this user left (a kill or a power cut ends a
// run before it can remove its own): entries spelt exactly as names of the scratch sequence
// that starts with first, ordinary files of this user's with one link, that are empty or of
// which leftByARun (given the file open as fileNumber with recordLength) says a conversion
// wrote them. Every other entry of those names, and every other spelling, is left as it is.
void RemoveScratchLeftovers(int fileNumber, const Text& first, int recordLength,
                            bool (*leftByARun)(int fileNumber),
                            CallSite where = CallSite::Current());

// Whether a run could create its scratch file here: 0, or the RunError creating it would end
// the run with (75 without permission to write in the directory, 70 on a read-only file
// system). What the check says of the files a run would convert.
int ScratchFileRefusal();

// True when the open data file may be replaced: it has some write permission bit, and its name
// is not fixed in place (immutable, append-only, a mount point). A
// data file that is not is refused with 75 before its scratch file is created (and again before
// the rename).
bool DataFileReplaceable(int dataFileNumber, CallSite where = CallSite::Current());

// What the replacement of the open data file would refuse it for, or leave it alone for, before
// it creates anything, asked in the order the replacement asks: another process has it open
// (as far as this process can tell), it is immutable, append-only or a mount point, it has no
// write permission bit, its owner cannot be kept (another user's file, for a runner who is not
// root, on a file system with owners). The file is only looked at. What the check and the
// revert's check say of a file a run or a revert would replace.
enum class ReplacementBar {
  None,
  InUseByAnotherProgram,
  FixedInPlace,
  ReadOnly,
  OwnedByAnotherUser
};
ReplacementBar BarToReplacement(int dataFileNumber, CallSite where = CallSite::Current());

// The bars of BarToReplacement after the first, in the same order, for a data file whose watch
// (WatchDataFile) has already answered whether another program has it open: a run's one look
// at the other processes is its watch.
ReplacementBar BarToWatchedReplacement(int dataFileNumber, CallSite where = CallSite::Current());

// The RunError a bar ends a run or a revert with (75 for a file fixed in place or read-only),
// or 0 for one it goes on after, leaving the file alone.
int BarRunError(ReplacementBar bar);

// What the last line on standard error says of a data file refused with that 75.
inline constexpr const char* ReadOnlyFailureCause = "the file is read-only";

// Starts watching the open data file before its records are read: a write lease where the
// file's owner may take one (refused while any other process has the file open, broken by any
// later opening), else a look at every process's open files, now and again before the
// replacement, and, where the modification time cannot show a change (a file modified within
// its file system's timestamp resolution), a checksum of its content, compared again before
// the replacement. InUseByAnotherProgram when the file is open elsewhere already.
LeftAlone WatchDataFile(int dataFileNumber, CallSite where = CallSite::Current());

// False once the watch of WatchDataFile has seen another opening of the data file (leases
// only; the look at the processes is made again by ReplaceFile). Cheap, and safe on worker
// threads as the workers' transfers are.
bool DataFileWatchHeld(int dataFileNumber);

// True when recordCount records of recordLength bytes all start below the 4 GiB position
// limit, as ReserveRecords requires (63 otherwise).
bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount);

// Creates the scratch file for the open data file dataFileNumber under the first name of the
// sequence that starts with the name given ("VUZ.TMP", then "VUZ00001.TMP" and so on) that no
// entry holds: an entry of the name, of any kind, made by anyone, is never removed or opened.
// The new file is created exclusively, never through a link, readable by its owner only; it
// then takes the data file's owner and group, extended attributes (ACLs among them) and
// permission bits, in that order. Refusals, all before any record is written: a data file
// without write permission bits cannot be replaced (75); an owner, group or attribute that
// cannot be made the same (75). A data file whose owner no file of this run can have is left
// alone (OwnedByAnotherUser) and nothing is created. From here on the scratch file is removed
// on every end but a kill.
LeftAlone CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength,
                                  int dataFileNumber, CallSite where = CallSite::Current());

// Reserves the disk space of the file's first recordCount records before they are written. A
// last record that would start at or past the 4 GiB position limit ends the run with 63, and a
// disk too small for them with 61, both before anything is written or allocated.
void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where = CallSite::Current());

// As ReserveRecords, but a refusal does not end the run: the RunError ReserveRecords would end
// it with (63, 61, ...), or 0 when the space is reserved.
int TryReserveRecords(int fileNumber, std::int64_t recordCount,
                      CallSite where = CallSite::Current());

// Puts the complete scratch file in the data file's place. First the scratch file gets the
// data file's owner, group, attributes and permission bits as they are now (a change it cannot
// follow ends the run with 70) and reaches the disk. Then only what this run wrote goes over
// only what it read: the scratch file's name must still be the file this run created, and the
// data file's name the file it opened, unchanged in size and modification time since. Any
// difference ends the run with 70. The two names are then exchanged in one atomic step, and
// what came out under the scratch name must be the data file this run read, unchanged, with
// the attributes the converted file got; else the exchange is undone (70, or left alone when
// another program opened the file meanwhile). A plain rename where names cannot be exchanged.
// Last the directory entry is made durable and the replaced file removed. A data file another
// program opened during the conversion is left alone (InUseByAnotherProgram), its scratch file
// removed. Both files stay open.
LeftAlone ReplaceFile(int dataFileNumber, int scratchFileNumber,
                      CallSite where = CallSite::Current());

// Gives up a conversion under way: closes the scratch file and removes its entry when the name
// still is the file this run created (never another file put there). The data file is not
// touched.
void AbandonScratchFile(int scratchFileNumber, CallSite where = CallSite::Current());
