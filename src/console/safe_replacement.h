// Replacing a data file by its conversion so that nothing is ever lost, whatever happens
// meanwhile (a crash, a kill, a full disk, a second run, a file changed under the run, a
// neighbour swapping links in):
//
//   LockDataDirectory        one run per directory, for the run's whole life
//   CreateScratchRecordFile  a fresh private scratch file with the data file's owner, group,
//                            attributes and permissions, or no conversion at all
//   ReserveRecords           its space, and the position limit, before the first record
//   ...                      the caller writes the records
//   ReplaceFile              permissions again, sync, identity checks, one atomic rename over
//                            the data file, directory sync
//
// At every instant the data file's name holds its complete old content or its complete new
// one. A failure ends the run through FatalErrorReport with its RunError number.
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "console/texts.h"

// Takes the current directory's lock, held until the process ends: a second run in the same
// directory ends at once with 70 (a sharing or lock violation), before touching anything. A
// directory that cannot be read cannot be listed either, so nothing will be converted in it;
// the run goes on without the lock and finds no files.
void LockDataDirectory(CallSite where = CallSite::Current());

// True when the open data file may be replaced: it has some write permission bit. A read-only
// data file is refused with 75 before its scratch file is created (and again before the rename).
bool DataFileReplaceable(int dataFileNumber, CallSite where = CallSite::Current());

// True when recordCount records of recordLength bytes all start below the 4 GiB position
// limit, as ReserveRecords requires (63 otherwise).
bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount);

// Creates the scratch file for the open data file dataFileNumber under the exact name given:
// an entry of exactly that name is the leftover of an earlier run and is removed first
// (never followed; other spellings are other files and stay). The new file is created
// exclusively, never through a link, readable by its owner only; it then takes the data file's
// owner and group, extended attributes (ACLs among them) and permission bits, in that order.
// Refusals, all before any record is written: a data file without write permission bits
// cannot be replaced (75); an owner, group or attribute that cannot be made the same (75).
void CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength, int dataFileNumber,
                             CallSite where = CallSite::Current());

// Reserves the disk space of the file's first recordCount records before they are written. A
// last record that would start at or past the 4 GiB position limit ends the run with 63, and a
// disk too small for them with 61, both before anything is written or allocated.
void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where = CallSite::Current());

// Puts the complete scratch file in the data file's place. First the scratch file gets the
// permission bits once more (writing may clear set-id bits) and reaches the disk. Then only
// what this run wrote goes over only what it read: the scratch file's name must still be the
// file this run created, and the data file's name the file it opened, unchanged in size and
// modification time since. Any difference ends the run with 70, nothing renamed. Last, one
// rename replaces the data file and the directory entry is made durable. Both files stay open.
void ReplaceFile(int dataFileNumber, int scratchFileNumber, CallSite where = CallSite::Current());

// Gives up a conversion under way: closes the scratch file and removes its entry when the name
// still is the file this run created (never another file put there). The data file is not
// touched.
void AbandonScratchFile(int scratchFileNumber, CallSite where = CallSite::Current());
