#include "platform/file_openers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system_calls.h"

namespace {

// A lease break is announced with SIGIO, which would end the process. The program never waits
// for the announcement: it asks whether its lease still holds before each block and before the
// replacement.
void IgnoreLeaseBreakSignal() {
  static const bool ignored = [] {
    signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// True when one of the open descriptors listed in /proc/<process>/fd is the file.
bool ProcessHasFileOpen(const std::string& process, const struct stat& file) {
  const std::string descriptors = "/proc/" + process + "/fd";
  DIR* stream = FileCalls.opendir(descriptors.c_str());
  if (stream == nullptr) return false;  // gone, or another user's
  bool found = false;
  while (dirent* entry = FileCalls.readdir(stream)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat target {};
    const std::string path = descriptors + "/" + entry->d_name;
    if (FileCalls.stat(path.c_str(), &target) == 0 && target.st_dev == file.st_dev &&
        target.st_ino == file.st_ino) {
      found = true;
      break;
    }
  }
  FileCalls.closedir(stream);
  return found;
}

}  // namespace

FileError TakeWriteLease(FileHandle handle) {
  IgnoreLeaseBreakSignal();
  if (FileCalls.fcntl(handle, F_SETLEASE, F_WRLCK) == 0) return FileError::None;
  switch (errno) {
    case EAGAIN:
      return FileError::Locked;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    default:
      return FileError::Other;
  }
}

bool WriteLeaseHeld(FileHandle handle) {
  return FileCalls.fcntl(handle, F_GETLEASE, 0) == F_WRLCK;
}

void ReleaseLease(FileHandle handle) {
  FileCalls.fcntl(handle, F_SETLEASE, F_UNLCK);
}

bool OpenInAnotherProcess(FileHandle handle) {
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) return false;
  const std::string self = std::to_string(getpid());
  DIR* processes = FileCalls.opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (dirent* entry = FileCalls.readdir(processes)) {
    if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
    if (ProcessHasFileOpen(entry->d_name, file)) {
      found = true;
      break;
    }
  }
  FileCalls.closedir(processes);
  return found;
}
