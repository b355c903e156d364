/*
 * Wraps Linux file calls so that an outcome comes back as a FileError or a plain yes or no, with
 * results handed out through reference parameters. Opening goes through one routine that opens
 * first and then inspects the descriptor, so the checks apply to the very file that was opened. A
 * FileIdentity taken from a status record can later be compared with another to see whether the
 * file or its content is still the same. Reads and writes carry their own offset, so they neither
 * use nor move the descriptor's file position. Apart from the clock and the resource limit, system
 * calls go through FileCalls.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace {

// A scratch file is private until it has its data file's owner, group and permissions.
constexpr mode_t PrivateFileMode = 0600;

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
  // The error is taken before close(), which may set errno anew.
  FileError error = LastFileError();
  FileCalls.close(fd);
  return error;
}

}  // namespace

namespace {

FileIdentity IdentityOf(const struct stat& info);

// Opens, then checks the type on the descriptor, so an entry exchanged in between cannot slip past
// the check. The handle and identity are set only on success; each failure after the open closes
// the descriptor first.
FileError OpenOrdinaryFile(const std::string& path, int access, FileHandle& handle,
                           FileIdentity* identity) {
  // O_NONBLOCK: a pipe swapped in for the file must not hold the open; it is refused below.
  int flags = access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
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
  // O_NONBLOCK is the only status flag the open set: clearing them all clears it.
  FileCalls.fcntl(fd, F_SETFL, 0);
  if (identity != nullptr) *identity = IdentityOf(info);
  handle = fd;
  return FileError::None;
}

}  // namespace

FileError OpenOrdinaryFileForReading(const std::string& path, FileHandle& handle,
                                     FileIdentity* identity) {
  return OpenOrdinaryFile(path, O_RDONLY | O_NOFOLLOW, handle, identity);
}

FileError OpenOrdinaryFileForUpdate(const std::string& path, FileHandle& handle,
                                    FileIdentity* identity) {
  return OpenOrdinaryFile(path, O_RDWR | O_NOFOLLOW, handle, identity);
}

// Without O_NOFOLLOW the links are resolved by the open itself. A ring of links still ends in
// ELOOP and so gives NotAFile.
FileError OpenOrdinaryFileFollowingLinks(const std::string& path, FileHandle& handle,
                                         FileIdentity* identity) {
  return OpenOrdinaryFile(path, O_RDONLY, handle, identity);
}

// F_DUPFD_CLOEXEC sets close-on-exec in the same step, leaving no moment in which a child started
// by another thread could inherit the copy. Both handles share one file position and status flags,
// and each must be closed.
FileError DuplicateFileHandle(FileHandle handle, FileHandle& copy) {
  int fd = FileCalls.fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return LastFileError();
  copy = fd;
  return FileError::None;
}

FileError OpenFileAgain(FileHandle handle, FileHandle& fresh) {
  // The entry under /proc/self/fd leads to the open file even after its name was removed or given
  // to another file. It is itself a link, so O_NOFOLLOW would make this open fail.
  const std::string path = "/proc/self/fd/" + std::to_string(handle);
  const int fd = OpenRetryingOnSignal(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return LastFileError();
  fresh = fd;
  return FileError::None;
}

FileError CreateExclusiveFile(const std::string& path, FileHandle& handle) {
  // O_CREAT with O_EXCL makes the check for an existing entry and the creation one step, so of two
  // programs creating the same name only one succeeds.
  int fd = OpenRetryingOnSignal(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                PrivateFileMode);
  if (fd < 0) return LastFileError();
  handle = fd;
  return FileError::None;
}

namespace {

// The mode is kept whole, file type bits included, not just the permissions.
FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modifiedSeconds = info.st_mtim.tv_sec;
  identity.modifiedNanoseconds = info.st_mtim.tv_nsec;
  identity.changedSeconds = info.st_ctim.tv_sec;
  identity.changedNanoseconds = info.st_ctim.tv_nsec;
  identity.owner = info.st_uid;
  identity.group = info.st_gid;
  identity.mode = info.st_mode;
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
  // lstat() looks at the entry itself, so a symbolic link fails the test below even when it points
  // to an ordinary file.
  if (FileCalls.lstat(path.c_str(), &info) != 0) return LastFileError();
  if (!S_ISREG(info.st_mode)) return FileError::NotAFile;
  identity = IdentityOf(info);
  return FileError::None;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  // Inode numbers are unique only within one file system, hence the device as well.
  return a.device == b.device && a.inode == b.inode;
}

// The change time is left out, so a new owner or mode alone does not count as a change. A rewrite
// to the same size within one timestamp tick also passes, which is why
// ModificationTimeShowsChanges exists.
bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b) {
  return SameFile(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

namespace {

// A time of whole milliseconds is taken for a file system of coarse timestamps, whose tick is
// taken as 2 seconds; elsewhere the tick is the kernel's coarse clock, taken as 20 ms.
bool TimeShowsChanges(std::int64_t seconds, std::int64_t nanoseconds) {
  struct timespec now {};
  // Without a clock nothing can be vouched for, so the answer is the cautious one.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  constexpr std::int64_t Nanoseconds = 1'000'000'000;
  // For example, 123'000'000 ns is whole milliseconds and gets the 2 second tick; 123'456'789 ns
  // gets 20 ms.
  const bool coarse = nanoseconds % 1'000'000 == 0;
  const std::int64_t tick = coarse ? 2 * Nanoseconds : 20'000'000;
  const std::int64_t age =
      std::int64_t{now.tv_sec} * Nanoseconds + now.tv_nsec - (seconds * Nanoseconds + nanoseconds);
  // A file stamped 100 s with no nanoseconds gives false at 101.5 s and true from 102 s on. A time
  // in the future makes the age negative and so gives false.
  return age >= tick;
}

}  // namespace

bool ModificationTimeShowsChanges(const FileIdentity& identity) {
  return TimeShowsChanges(identity.modifiedSeconds, identity.modifiedNanoseconds);
}

bool ChangeTimeShowsChanges(const FileIdentity& identity) {
  return TimeShowsChanges(identity.changedSeconds, identity.changedNanoseconds);
}

bool SameChangeTime(const FileIdentity& a, const FileIdentity& b) {
  return a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

FileError ReadFileAt(FileHandle handle, std::uint64_t offset, char* bytes, std::size_t count,
                     std::size_t& got) {
  got = 0;
  while (got < count) {
    // pread() may return less than asked. If 60 of 100 bytes arrive, the next round asks for 40 at
    // offset + 60. On an error, got still tells how many bytes were read before it.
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
    // A write that takes nothing would otherwise repeat forever.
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

namespace {

// ext2/3/4, XFS, Btrfs, tmpfs or the kernel's own FAT.
bool OnLocalKernelFileSystem(FileHandle handle) {
  struct statfs system {};
  // A file system that cannot be identified counts as not local, as does any type missing from the
  // list below.
  if (FileCalls.fstatfs(handle, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ParallelWritesSafe(FileHandle handle) {
  return OnLocalKernelFileSystem(handle);
}

bool KernelSeesEveryOpener(FileHandle handle) {
  return OnLocalKernelFileSystem(handle);
}

// Needs a descriptor only for the question, so it is closed before returning.
bool KernelSeesEveryOpenerIn(const std::string& directory) {
  const int handle = FileCalls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (handle < 0) return false;
  const bool seen = OnLocalKernelFileSystem(handle);
  FileCalls.close(handle);
  return seen;
}

FileError SyncFileHandle(FileHandle handle) {
  return FileCalls.fsync(handle) == 0 ? FileError::None : LastFileError();
}

// Whatever is returned, the handle must not be closed again: its number may already belong to a
// file opened by another thread.
FileError CloseFileHandle(FileHandle handle) {
  // After close() fails the descriptor is gone all the same; EINTR must not be retried.
  if (FileCalls.close(handle) == 0 || errno == EINTR) return FileError::None;
  return LastFileError();
}

FileError ReserveFileSpace(FileHandle handle, std::uint64_t bytes) {
  // fallocate() rejects a length of zero with EINVAL, so an empty file is answered here.
  if (bytes == 0) return FileError::None;
  int result;
  do {
    result = FileCalls.fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  } while (result != 0 && errno == EINTR);
  // errno means something only when the call failed, so the result is tested first. The two codes
  // excused here say that reserving is unsupported; a full disk is still reported.
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return FileError::None;
  return LastFileError();
}

// A limit that cannot be read gives -1 too, the same answer as no limit.
long OpenDescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(limit.rlim_cur);
}
