#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_errors.h"
#include "platform/process.h"
#include "platform/system_calls.h"

namespace {

DIR* OpenDirectory = nullptr;
// The names the search under way has read, and whether it read them all (to its end).
std::string SearchedDirectory;
std::vector<std::string> SearchedNames;
bool SearchComplete = false;
DeviceErrorHandler CurrentDeviceErrorHandler = nullptr;

DirSearchStatus ReportDeviceError(int errorNumber) {
  if (CurrentDeviceErrorHandler != nullptr) CurrentDeviceErrorHandler(errorNumber);
  return DirSearchStatus::DeviceError;
}

}  // namespace

DeviceErrorHandler SetDeviceErrorHandler(DeviceErrorHandler handler) {
  DeviceErrorHandler previous = CurrentDeviceErrorHandler;
  CurrentDeviceErrorHandler = handler;
  return previous;
}

DirSearchStatus OpenDirSearch(const std::string& directory) {
  CloseDirSearch();
  SearchedDirectory = directory;
  SearchedNames.clear();
  SearchComplete = false;
  OpenDirectory = FileCalls.opendir(directory.c_str());
  if (OpenDirectory != nullptr) return DirSearchStatus::Found;
  // A directory that is not there has no entries to find; one that may not be read keeps its
  // entries from the search; anything else is the device failing.
  switch (LastFileError()) {
    case FileError::NotFound:
    case FileError::PathNotFound:
    case FileError::InvalidName:
      return DirSearchStatus::NoDirectory;
    case FileError::AccessDenied:
      return DirSearchStatus::Refused;
    default:
      return ReportDeviceError(errno);
  }
}

DirSearchStatus ReadDirSearch(DirSearchEntry& entry) {
  if (OpenDirectory == nullptr) return DirSearchStatus::End;
  errno = 0;
  const dirent* raw = FileCalls.readdir(OpenDirectory);
  if (raw == nullptr) {
    if (errno != 0) return ReportDeviceError(errno);
    SearchComplete = true;
    return DirSearchStatus::End;
  }
  entry = DirSearchEntry{raw->d_name};
  if (entry.name != "." && entry.name != "..") SearchedNames.push_back(entry.name);
  return DirSearchStatus::Found;
}

// From lstat, which does not follow a symbolic link. Read even where the directory entry tells
// the kind (d_type): the owner is not told there, and an entry whose status cannot be read (a
// damaged inode) must show while the listing is made, before any file is touched.
DirSearchStatus ReadDirSearchStatus(DirSearchEntry& entry) {
  if (OpenDirectory == nullptr) return DirSearchStatus::End;
  struct stat status {};
  if (FileCalls.fstatat(dirfd(OpenDirectory), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
      0) {
    if (errno != ENOENT) return ReportDeviceError(errno);
    status.st_mode = 0;
    status.st_uid = RunnerUserId();
  }
  entry.regularFile = S_ISREG(status.st_mode);
  entry.ownedByRunner = status.st_uid == RunnerUserId();
  return DirSearchStatus::Found;
}

void CloseDirSearch() {
  if (OpenDirectory == nullptr) return;
  FileCalls.closedir(OpenDirectory);
  OpenDirectory = nullptr;
}

bool NamesOfCompleteSearch(const std::string& directory, std::vector<std::string>& names) {
  if (!SearchComplete || SearchedDirectory != directory) return false;
  names = SearchedNames;
  std::sort(names.begin(), names.end());
  return true;
}
