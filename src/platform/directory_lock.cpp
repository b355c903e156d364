#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

FileError LockDirectory(const std::string& directory) {
  int fd;
  do fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileErrorFromSystem(errno);
  int result;
  do result = flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  // A file system that has no locks at all cannot hold one; the run goes on without it.
  if (result != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) return FileError::None;
  if (result != 0) {
    FileError error = FileErrorFromSystem(errno);  // Locked when another process holds it
    close(fd);
    return error;
  }
  return FileError::None;  // fd is never closed: it holds the lock
}
