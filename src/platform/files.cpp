#include "platform/files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace {

constexpr mode_t NewFileMode = 0666;  // narrowed by the umask

// A scratch file is private until it has its data file's owner, group and permissions.
constexpr mode_t PrivateFileMode = 0600;

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

// open(), tried again when a signal interrupts it; -1 with errno set on failure.
int OpenRetryingOnSignal(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = FileCalls.open(path.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The status of a file just opened; on failure the file is closed again.
FileError StatusOfOpenedFile(int fd, struct stat& info) {
  if (FileCalls.fstat(fd, &info) == 0) return FileError::None;
  FileError error = LastFileError();
  FileCalls.close(fd);
  return error;
}

int OpenFlags(FileAccess access) {
  switch (access) {
    case FileAccess::ReadWrite:
      return O_RDWR;
    case FileAccess::WriteOnly:
      return O_WRONLY;
    case FileAccess::ReadOnly:
      break;
  }
  return O_RDONLY;
}

}  // namespace

FileError OpenFileHandle(const std::string& path, FileAccess access, bool create,
                         FileHandle& handle) {
  int flags = OpenFlags(access) | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
  int fd = OpenRetryingOnSignal(path, flags, NewFileMode);
  if (fd < 0) return LastFileError();
  struct stat info;
  if (FileError error = StatusOfOpenedFile(fd, info); error != FileError::None) return error;
  // Root may write anything; a file with no write bit is still read-only to this program.
  bool refused = S_ISDIR(info.st_mode) ||
                 (access != FileAccess::ReadOnly && (info.st_mode & AnyWriteBit) == 0);
  if (refused) {
    FileCalls.close(fd);
    return FileError::AccessDenied;
  }
  handle = fd;
  return FileError::None;
}

FileError OpenOrdinaryFileForReading(const std::string& path, FileHandle& handle) {
  // O_NONBLOCK: a pipe swapped in for the file must not hold the open; it is refused below.
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = OpenRetryingOnSignal(path, flags, 0);
  // A symbolic link in the last component.
  if (fd < 0 && errno == ELOOP) return FileError::NotAFile;
  if (fd < 0) return LastFileError();
  struct stat info;
  if (FileError error = StatusOfOpenedFile(fd, info); error != FileError::None) return error;
  if (!S_ISREG(info.st_mode)) {
    FileCalls.close(fd);
    return FileError::NotAFile;
  }
  FileCalls.fcntl(fd, F_SETFL, FileCalls.fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  handle = fd;
  return FileError::None;
}

FileError DuplicateFileHandle(FileHandle handle, FileHandle& copy) {
  int fd = FileCalls.fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return LastFileError();
  copy = fd;
  return FileError::None;
}

FileError CreateExclusiveFile(const std::string& path, FileHandle& handle) {
  int fd = OpenRetryingOnSignal(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                PrivateFileMode);
  if (fd < 0) return LastFileError();
  handle = fd;
  return FileError::None;
}

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modifiedSeconds = info.st_mtim.tv_sec;
  identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
  return identity;
}

}  // namespace

FileError FileHandleIdentity(FileHandle handle, FileIdentity& identity) {
  struct stat info;
  if (FileCalls.fstat(handle, &info) != 0) return LastFileError();
  identity = IdentityOf(info);
  return FileError::None;
}

FileError EntryIdentity(const std::string& path, FileIdentity& identity) {
  struct stat info;
  if (FileCalls.lstat(path.c_str(), &info) != 0) return LastFileError();
  if (!S_ISREG(info.st_mode)) return FileError::NotAFile;
  identity = IdentityOf(info);
  return FileError::None;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
  return SameFile(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

FileError TruncateFileHandle(FileHandle handle) {
  return FileCalls.ftruncate(handle, 0) == 0 ? FileError::None : LastFileError();
}

FileError ReadFileAt(FileHandle handle, std::uint64_t offset, char* bytes, std::size_t count,
                     std::size_t& got) {
  got = 0;
  while (got < count) {
    ssize_t n = FileCalls.pread(handle, bytes + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastFileError();
    }
    if (n == 0) break;  // end of file
    got += static_cast<std::size_t>(n);
  }
  return FileError::None;
}

FileError WriteFileAt(FileHandle handle, std::uint64_t offset, const char* bytes,
                      std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n =
        FileCalls.pwrite(handle, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastFileError();
    }
    if (n == 0) return FileError::NoSpace;
    done += static_cast<std::size_t>(n);
  }
  return FileError::None;
}

FileError FileHandleSize(FileHandle handle, std::int64_t& size) {
  struct stat info;
  if (FileCalls.fstat(handle, &info) != 0) return LastFileError();
  size = info.st_size;
  return FileError::None;
}

FileError SyncFileHandle(FileHandle handle) {
  return FileCalls.fsync(handle) == 0 ? FileError::None : LastFileError();
}

FileError CloseFileHandle(FileHandle handle) {
  // After close() fails the descriptor is gone all the same; EINTR must not be retried.
  if (FileCalls.close(handle) == 0 || errno == EINTR) return FileError::None;
  return LastFileError();
}

FileError ReserveFileSpace(FileHandle handle, std::uint64_t bytes) {
  if (bytes == 0) return FileError::None;
  int result;
  do {
    result = FileCalls.fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return FileError::None;
  return LastFileError();
}
