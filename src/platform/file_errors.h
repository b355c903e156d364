// File-service failures in words the layers above understand; each operation there maps them
// to its own RunError numbers.
#pragma once

enum class FileError {
  None,
  NotFound,        // no entry of that name
  PathNotFound,    // a directory on the way does not exist
  AccessDenied,    // permission refused, a directory where a file was wanted, a read-only file
  ReadOnlyMedium,  // the file system is mounted read-only
  NoSpace,         // the disk (or the quota) is full
  DeviceFault,     // an input/output error of the medium
  NoFreeHandle,    // the process or the system is out of file descriptors
  AlreadyExists,   // the new name is taken
  CrossDevice,     // old and new name lie on different file systems
  InvalidName,     // a name the system refuses (too long, for instance)
  NotAFile,        // a link, directory, device or pipe where an ordinary file was wanted
  Locked,          // another process holds the lock
  Other,
};

// The FileError for a system error number (errno).
FileError FileErrorFromSystem(int systemError);

// The FileError of the last failed system call (errno).
FileError LastFileError();
