#include "platform/directory_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace {

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

// No locks on this file system (or this kernel): nothing to take, nothing to see.
bool NoLocksHere(int errorNumber) {
  return errorNumber == EINVAL || errorNumber == ENOLCK || errorNumber == EOPNOTSUPP ||
         errorNumber == ENOSYS;
}

}  // namespace

FileError LockFileHandle(FileHandle handle) {
  struct flock lock = WholeFile(F_WRLCK);
  int result;
  do result = FileCalls.fcntl_lock(handle, F_OFD_SETLK, &lock);
  while (result != 0 && errno == EINTR);
  if (result == 0) return FileError::None;
  if (errno == EAGAIN || errno == EACCES) return FileError::Locked;
  if (NoLocksHere(errno)) return FileError::None;
  return LastFileError();
}

bool FileHandleLockedElsewhere(FileHandle handle) {
  struct flock lock = WholeFile(F_WRLCK);
  int result;
  do result = FileCalls.fcntl_lock(handle, F_OFD_GETLK, &lock);
  while (result != 0 && errno == EINTR);
  return result == 0 && lock.l_type != F_UNLCK;
}
