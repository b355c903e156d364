// The exchange: the complete scratch file takes the data file's place, so that at every instant
// the data file's name holds its complete old content or its complete new one. The whole
// replacement, in the order a run goes through it:
//
//   TakeDataDirectoryLock    one run per directory, for the run's whole life (run_lock.h)
//   WatchDataFile            nobody else has the data file open, and any later opening is seen
//                            (watch.h; the bars of replacement_bars.h look before it)
//   RemoveScratchLeftovers   what runs of this user left behind when they were killed
//                            (leftovers.h)
//   CreateScratchRecordFile  a fresh private scratch file with the data file's owner, group,
//                            attributes and permissions, or no conversion at all
//                            (scratch_file.h)
//   TryReserveRecords        its space, and the position limit, before the first record
//                            (reservation.h)
//   TryTransformRecords      the records, turned, asking DataFileWatchHeld (record_transform.h)
//   ReplaceFile              owner, attributes and permissions again, sync, identity checks, one
//                            atomic exchange of the two names, checked, directory sync (here)
//
// A failure ends the run through FatalErrorReport with its RunError number; a data file that
// another program has open, or that cannot keep its owner, is left alone instead and the run
// goes on. The scratch file is removed on every end but a kill or a power cut.
#pragma once

#include "console/call_site.h"
#include "replacement/left_alone.h"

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
