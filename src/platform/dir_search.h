// Directory search: the entries of one directory in the order the file system returns them.
//
// One search is open at a time (the program walks one directory at once). Each entry comes with
// its name; its status (whether it is a regular file, and whose it is) is read when the caller
// asks, for every entry the caller cares about, even where the file system tells the kind with
// the name: an entry whose status cannot be read is found while the directory is listed, not
// when its turn comes. A symbolic link is never a regular file, whatever it points to. An error
// while reading the directory or an entry's status is a device error: the device-error handler
// in place, if any, hears of it, and the read reports it.
#pragma once

#include <string>
#include <vector>

enum class DirSearchStatus {
  Found,        // an entry was read (or the directory was opened)
  End,          // no entries left
  NoDirectory,  // the directory does not exist or is no directory
  Refused,      // the directory may not be read
  DeviceError,  // reading the directory failed
};

struct DirSearchEntry {
  std::string name;
  // From its status (ReadDirSearchStatus):
  bool regularFile = false;
  bool ownedByRunner = true;  // its owner is the user this process runs as (effective)
};

// Called with the system's error number when reading a directory fails. There is no prompt to
// answer on this platform: the read that failed reports DeviceError once the handler returns.
using DeviceErrorHandler = void (*)(int errorNumber);

// Puts the handler in place (nullptr: none) and returns the one it replaces.
DeviceErrorHandler SetDeviceErrorHandler(DeviceErrorHandler handler);

// Opens the directory for reading; an open search is closed first. Returns Found on success.
// A directory that may not be read is Refused: it may hold entries, but none can be found.
DirSearchStatus OpenDirSearch(const std::string& directory);

// Reads the next entry of the open search: Found with the entry, End, or DeviceError.
// With no open search it reports End.
DirSearchStatus ReadDirSearch(DirSearchEntry& entry);

// Reads the status of an entry just read, the entry itself and never what a link leads to:
// Found, or DeviceError when the status cannot be read. An entry removed since it was read is
// no regular file.
DirSearchStatus ReadDirSearchStatus(DirSearchEntry& entry);

void CloseDirSearch();

// The names of every entry (but "." and "..") the last search read, in name order, when that
// search was of this directory and read it to its end: false otherwise (none yet, another
// directory, one ended by a failure or not read to its end).
bool NamesOfCompleteSearch(const std::string& directory, std::vector<std::string>& names);
