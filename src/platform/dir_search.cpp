#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

DIR* OpenDirectory = nullptr;
DeviceErrorHandler CurrentDeviceErrorHandler = nullptr;

DirSearchStatus ReportDeviceError(int errorNumber) {
  if (CurrentDeviceErrorHandler != nullptr) CurrentDeviceErrorHandler(errorNumber);
  return DirSearchStatus::DeviceError;
}

// The kind from the directory entry itself where the file system gives it, else from lstat,
// which does not follow a symbolic link. An entry removed in between is no regular file.
DirSearchStatus ReadKind(const dirent& raw, bool& regularFile) {
  if (raw.d_type != DT_UNKNOWN) {
    regularFile = raw.d_type == DT_REG;
    return DirSearchStatus::Found;
  }
  struct stat status {};
  if (fstatat(dirfd(OpenDirectory), raw.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      regularFile = false;
      return DirSearchStatus::Found;
    }
    return ReportDeviceError(errno);
  }
  regularFile = S_ISREG(status.st_mode);
  return DirSearchStatus::Found;
}

}  // namespace

DeviceErrorHandler SetDeviceErrorHandler(DeviceErrorHandler handler) {
  DeviceErrorHandler previous = CurrentDeviceErrorHandler;
  CurrentDeviceErrorHandler = handler;
  return previous;
}

DirSearchStatus OpenDirSearch(const std::string& directory) {
  CloseDirSearch();
  OpenDirectory = opendir(directory.c_str());
  if (OpenDirectory != nullptr) return DirSearchStatus::Found;
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EACCES:
    case EPERM:
      return DirSearchStatus::NoDirectory;
    default:
      return ReportDeviceError(errno);
  }
}

DirSearchStatus ReadDirSearch(DirSearchEntry& entry) {
  if (OpenDirectory == nullptr) return DirSearchStatus::End;
  errno = 0;
  const dirent* raw = readdir(OpenDirectory);
  if (raw == nullptr) {
    if (errno != 0) return ReportDeviceError(errno);
    return DirSearchStatus::End;
  }
  entry.name = raw->d_name;
  return ReadKind(*raw, entry.regularFile);
}

void CloseDirSearch() {
  if (OpenDirectory == nullptr) return;
  closedir(OpenDirectory);
  OpenDirectory = nullptr;
}
