// The watch of other openers: from before the data file's records are read until its
// replacement, whether another program has it open, opens it, or changes it and closes it
// again. A write lease where the file's owner may take one (refused while any other process has
// the file open, broken by any later opening); else a look at every process's open files, now
// and again before the replacement; and, where the modification time cannot show a change, a
// checksum of the content, compared again before the replacement.
#pragma once

#include "console/call_site.h"
#include "platform/files.h"
#include "replacement/left_alone.h"

struct RecordFileEntry;

// Starts watching the open data file before its records are read: a write lease where the
// file's owner may take one, else a look at every process's open files, now and again before
// the replacement, and, where the modification time cannot show a change (a file modified within
// its file system's timestamp resolution), a checksum of its content, compared again before
// the replacement. InUseByAnotherProgram when the file is open elsewhere already.
LeftAlone WatchDataFile(int dataFileNumber, CallSite where = CallSite::Current());

// False once the watch of WatchDataFile has seen another opening of the data file (leases
// only; the look at the processes is made again by ReplaceFile). Cheap, and safe on worker
// threads as the workers' transfers are.
bool DataFileWatchHeld(int dataFileNumber);

// The watch's looks, for the bars and the exchange of this room.

// Whether another process has the open file open now: a write lease, which is refused while
// any other process has it open, or, where its owner may take none, a look at every process's
// open files. A lease taken is kept, and *leased set, when leased is given; else it is let go.
bool OpenElsewhereNow(FileHandle handle, bool* leased);

// True when another process has the watched file open or, for a leased file, has opened it
// since the lease was taken.
bool OpenedElsewhere(const RecordFileEntry& data);

// The watched file holds the content it had when the watch began, where its time cannot tell.
bool DataFileContentUnchanged(const RecordFileEntry& data);
