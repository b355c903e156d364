// Whether another process has a file open, and a watch that sees every later opening: a write
// lease. The kernel grants one only while the file is open nowhere else (this process's own
// handle on it excepted) and breaks it as soon as anyone opens the file; the opener then waits
// until the lease is given up or the break time passes. Where no lease can be had (a file of
// another owner without the capability to lease it, a file system that keeps no leases), the
// openers are looked for as fuser does, through every process's open descriptors.
#pragma once

#include "platform/file_errors.h"
#include "platform/files.h"

// Takes a write lease on the file, which this process has open for reading through `handle`
// only. None when it is held; Locked when another open descriptor on the file refuses it (the
// file is in use); AccessDenied or Other when no lease can be had here.
FileError TakeWriteLease(FileHandle handle);

// True while the lease taken on the handle is whole: nobody has opened the file since.
bool WriteLeaseHeld(FileHandle handle);

// Gives the lease up (an opener waiting for it goes on at once).
void ReleaseLease(FileHandle handle);

// True when a process other than this one has a descriptor open on the file `handle` is open
// on, as far as this process may look (another user's processes may hide theirs).
bool OpenInAnotherProcess(FileHandle handle);
