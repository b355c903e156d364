// Whether another process has a file open, and a watch that sees every later opening for
// writing: a read lease. The kernel grants one only while nobody has the file open for writing
// (fcntl(2): "a read lease ... will cause the calling process to be notified when the file is
// opened for writing or is truncated"), and breaks it as soon as anyone opens the file for
// writing or truncates it; a reader (a viewer, a backup, a check) breaks nothing. Another
// process's lease on the file (a file server's) is found in /proc/locks. Where no lease can be
// had (a file of another owner without the capability to lease it, a file system that keeps no
// leases), the openers are looked for as fuser does, through every process's open descriptors,
// and every later opening is seen through an opening watch (inotify), which needs no lease.
#pragma once

#include <cstdint>

#include "platform/file_errors.h"
#include "platform/files.h"

// Takes a read lease on the file, which this process has open for reading only, through
// `handle`. None when it is held; Locked when the file is open for writing somewhere (it is in
// use); AccessDenied or Other when no lease can be had here.
FileError TakeReadLease(FileHandle handle);

// True while the lease taken on the handle is whole: nobody has opened the file for writing or
// truncated it since.
bool ReadLeaseHeld(FileHandle handle);

// True when a process other than this one holds a lease (or an NFS delegation) on the file of
// that device and inode (an open file's, from its identity: a handle stays on the one inode it
// was opened on): a file server that serves it, say. Read from /proc/locks, which every user
// may read; takes nothing.
bool LeaseHeldElsewhere(std::uint64_t device, std::uint64_t inode);

// Whether this process may take a lease on a file of this owner: its own, or any with the
// capability CAP_LEASE.
bool MayTakeLease(std::uint32_t owner);

// Whether this process may take a lease on a file another user owns: with CAP_LEASE.
bool MayLeaseAnotherUsersFile();

// True when a process other than this one has a descriptor open on the file `handle` is open
// on, as far as this process may look (another user's processes may hide theirs).
bool OpenInAnotherProcess(FileHandle handle);

// As OpenInAnotherProcess, counting only the descriptors open for writing: what a read lease
// would be refused for, found without taking one.
bool OpenForWritingInAnotherProcess(FileHandle handle);

// An opening watch on a file: from BeginOpeningWatch on, the kernel records every opening of
// the file by any process of any user, and every write to it through any descriptor, at the
// moment it happens, before the opener's call returns. A look at the processes sees only who
// holds the file at the moment of the look, and only in the processes this one may look into;
// the watch sees every opening after it began, even one closed again, but none before. So a
// watch begun and then one look at the processes tell together what a look before every step
// would: someone who held the file from before the watch and still does is in the look, anyone
// who opened it since is in the watch. (Like the look, it sees this machine's processes only.)
// The look may come any time after the watch began, and one look may serve many watched files
// (LookAtWatchedFiles).
//
// Each watched file has a watch of its own, begun through its handle; a new watch on a file
// ends the one before on that handle or that file. This process must not open a watched file
// again, or write to it, while its watch is on: that would count as another opening.
//
// Begins the watch on the file open as `handle`. False when no watch can be had here (no inotify,
// or the limits on watches reached): then only looks at the processes can tell.
bool BeginOpeningWatch(FileHandle handle);

enum class OpeningsSeen {
  NotWatched,  // no watch is on for this file
  None,        // nobody opened it or wrote to it since the watch began
  Opened,      // someone opened it (and may have closed it again), and wrote nothing to it
  Written,     // someone wrote to it, or the watch lost track (its queue overflowed, the file
               // went away): it may have changed
};

// What the watch saw since it began on the file open as `handle`.
OpeningsSeen OpeningsSinceWatchBegan(FileHandle handle);

// One look at every process's open files for all the files watched now: the answer of
// OpenInAnotherProcess for each, kept with its watch for UnheldSinceWatchBegan.
void LookAtWatchedFiles();

// True when the look of LookAtWatchedFiles, made while the watch on the file open as `handle`
// was on, found no other process holding the file, and the watch has seen nobody open it or
// write to it since it began: what a look at the processes now would find, for whoever holds
// it now either held it at that look or opened it since. False when it cannot tell (no such
// look, no watch, someone held it then or opened it since).
bool UnheldSinceWatchBegan(FileHandle handle);

// Ends every watch, if one is on (the watched files' blocks can then be freed once closed).
void EndOpeningWatch();

// Ends the watch if it was begun through `handle`, which is about to be closed.
void EndOpeningWatchOn(FileHandle handle);
