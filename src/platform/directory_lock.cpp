#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

FileError LockDirectory(const std::string& directory) {
  int fd;
  do fd = FileCalls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastFileError();
  int result;
  do result = FileCalls.flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  // A file system that has no locks at all cannot hold one; the run goes on without it.
  if (result != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) return FileError::None;
  if (result != 0) {
    FileError error = LastFileError();  // Locked when another process holds it
    FileCalls.close(fd);
    return error;
  }
  return FileError::None;  // fd is never closed: it holds the lock
}
