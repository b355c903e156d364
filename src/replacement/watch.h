// The watch of other openers: from before the data file's records are read until its
// replacement, whether another program has it open for writing, opens it so, truncates it, or
// changes it and closes it again. A read lease where the runner may take one (refused while
// anyone has the file open for writing, broken when anyone opens it for writing or truncates
// it: a viewer, a backup or another user's check reading the file changes nothing and breaks
// nothing), and another process's lease on the file (a file server's) counts as in use; else a
// look at every process's open files, now and again before the replacement; and, where the
// modification time cannot show a change or the kernel cannot vouch for every opener (FUSE,
// network and unknown file systems, where a program may have the file open by another path), a
// checksum of the content, compared again before the replacement. A newer file saved over the
// name by a rename breaks no lease: the exchange's own check of what its names hold sees it.
// Where no lease can be had, an opening watch (inotify: every later opening of the file, and
// every write to it, by anyone) begins before the one look at the processes (who holds it
// already), and the looks before and after the exchange are made only where the opening watch
// saw an opening since (or none could be had); a write it saw counts as in use. A file opened
// ahead of its turn (OpenRecordFilesAhead) has had its watch since its opening and shares one
// look with the other files opened with it; where that look found it held, or its watch saw an
// opening or a write since, it has a watch and a look of its own at its turn.
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "platform/files.h"
#include "replacement/left_alone.h"

struct RecordFileEntry;

// Starts watching the open data file before its records are read: a read lease where the
// runner may take one, else an opening watch and a look at every process's open files, now and
// again before the replacement where the opening watch saw an opening, and, where the modification
// time cannot show a change (a file modified within its file system's timestamp resolution), a
// checksum of its content, compared again before the replacement. InUseByAnotherProgram when the
// file is open for writing elsewhere already, or another process holds a lease on it (where no
// lease can be had: when it is open elsewhere at all).
LeftAlone WatchDataFile(int dataFileNumber, CallSite where = CallSite::Current());

// False once the watch of WatchDataFile has seen an opening of the data file for writing or
// its truncation (leases only; the opening watch and the look are asked by ReplaceFile). The
// watch ends when the file is closed. Cheap, and
// safe on worker threads as the workers' transfers are.
bool DataFileWatchHeld(int dataFileNumber);

// The watch's looks, for the bars and the exchange of this room.

// The run's look, which begins its watch: whether another process holds a lease on the open
// file (`file`: its identity at the opening), or has it open for writing, taking a read lease
// (refused then), or, where the runner may take none, whether it has the file open at all (a
// look at every process's open files). A lease taken is kept and *leased set.
bool OpenElsewhereNow(FileHandle handle, const FileIdentity& file, bool* leased);

// Whether the run's look (OpenElsewhereNow) is likely to find no lease to be had on a data file
// (ownedByRunner: its owner is the user the program runs as): another user's file where the
// runner may not lease one, or any file once a lease was refused on one here for another reason
// than another program writing it (a file system that keeps no leases).
bool NoLeaseLikely(bool ownedByRunner);

// The check's look at the open data file, which takes no lease and so disturbs nobody: what the
// run's look would answer now, as far as this process can tell. Another process's lease on it,
// or, where the runner may take a lease, a descriptor open for writing in any process it may
// look into; else, as the run's own look, a descriptor open at all. For a file opened ahead of
// its turn, whose look for the other processes found nobody and whose opening watch has seen
// nobody since, no new look: nobody holds it now.
bool InUseElsewhereNow(const RecordFileEntry& data);

// True when another process has the watched file open or, for a leased file, has opened it for
// writing or truncated it since the lease was taken.
bool OpenedElsewhere(const RecordFileEntry& data);

// The watched file holds the content the transform read, where its time cannot tell. The run's
// last reading of the file: the pages it reads leave the file cache.
bool DataFileContentUnchanged(const RecordFileEntry& data);

// False when the current directory lies on a file system where the kernel cannot vouch for
// every opener of a file (FUSE, network and unknown ones): a program that has a data file open
// by another path cannot be seen there, only a change it makes before the replacement.
bool OpenersSeenHere();

// The chunks of the content checksum (ChunkChecksum) of a watched file of this record length:
// one block of the record transform each (RecordsPerTransfer records). Where the watch compares
// the content before the replacement (contentChecked), the transform adds up the checksum from
// the blocks it reads, and the comparison reads the file in chunks of this size.
constexpr std::int64_t ContentChunkBytes(int recordLength) {
  return std::int64_t{8192} * recordLength;
}
