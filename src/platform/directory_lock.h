// A run's claim on a directory: an exclusive lock on a file of the run's own. The locks are
// open file description locks: one belongs to the open of the file that took it, a second open
// of the same file (in this process or another) does not share it, and it goes when that open
// is closed or the process ends, however it ends. Taking one needs the file open for writing,
// so nobody who can only read the file can take it, and so hold up the run.
#pragma once

#include "platform/file_errors.h"
#include "platform/files.h"

// Takes the exclusive lock on the open file (opened for writing) without waiting: Locked when
// another open of it holds one. On a file system that supports no locks at all there is nothing
// to take, and that is no error.
FileError LockFileHandle(FileHandle handle);

// Whether another open of the file (opened in any mode) holds a lock on it; nothing is taken.
// False on a file system without locks.
bool FileHandleLockedElsewhere(FileHandle handle);
