#include "platform/files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system_calls.h"
#include "platform/worker_threads.h"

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
  FileError error = LastFileError();
  FileCalls.close(fd);
  return error;
}

}  // namespace

namespace {

FileIdentity IdentityOf(const struct stat& info);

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

FileError OpenOrdinaryFileFollowingLinks(const std::string& path, FileHandle& handle,
                                         FileIdentity* identity) {
  return OpenOrdinaryFile(path, O_RDONLY, handle, identity);
}

FileError DuplicateFileHandle(FileHandle handle, FileHandle& copy) {
  int fd = FileCalls.fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return LastFileError();
  copy = fd;
  return FileError::None;
}

FileError OpenFileAgain(FileHandle handle, FileHandle& fresh) {
  const std::string path = "/proc/self/fd/" + std::to_string(handle);
  const int fd = OpenRetryingOnSignal(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return LastFileError();
  fresh = fd;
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

namespace {

// A time of whole milliseconds is taken for a file system of coarse timestamps, whose tick is
// taken as 2 seconds; elsewhere the tick is the kernel's coarse clock, taken as 20 ms.
bool TimeShowsChanges(std::int64_t seconds, std::int64_t nanoseconds) {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  constexpr std::int64_t Nanoseconds = 1'000'000'000;
  const bool coarse = nanoseconds % 1'000'000 == 0;
  const std::int64_t tick = coarse ? 2 * Nanoseconds : 20'000'000;
  const std::int64_t age =
      std::int64_t{now.tv_sec} * Nanoseconds + now.tv_nsec - (seconds * Nanoseconds + nanoseconds);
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

namespace {

// One word into its lane.
inline void MixWord(std::uint64_t& lane, const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  lane = (lane ^ word) * 0xFF51AFD7ED558CCDu;
  lane ^= lane >> 29;
}

}  // namespace

std::uint64_t ChunkChecksum(const char* bytes, std::size_t count, std::uint64_t chunkIndex) {
  // 64-bit words mixed by multiplication in four lanes seeded with the chunk's place, word i
  // into lane i mod 4; the last piece of a word padded with zero bytes; the length and the
  // lanes mixed at the end. Four words at a time, each lane a variable of its own, so that the
  // four multiplications overlap.
  const std::uint64_t seed = (chunkIndex + 1) * 0xD6E8FEB86659FD93u;
  std::uint64_t lane0 = 0x9E3779B97F4A7C15u ^ seed, lane1 = 0xC2B2AE3D27D4EB4Fu ^ seed,
                lane2 = 0x165667B19E3779F9u ^ seed, lane3 = 0x27D4EB2F165667C5u ^ seed;
  const std::size_t words = count / 8;
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    const char* at = bytes + i * 8;
    MixWord(lane0, at);
    MixWord(lane1, at + 8);
    MixWord(lane2, at + 16);
    MixWord(lane3, at + 24);
  }
  std::uint64_t lanes[4] = {lane0, lane1, lane2, lane3};
  for (; i < words; ++i) MixWord(lanes[i & 3], bytes + i * 8);
  if (count % 8 != 0) {
    char last[8] = {};
    std::memcpy(last, bytes + words * 8, count % 8);
    MixWord(lanes[words & 3], last);
  }
  std::uint64_t mixed = (count + 1) * 0x9E3779B97F4A7C15u ^ chunkIndex;
  for (std::uint64_t lane : lanes) mixed = (mixed ^ lane) * 0xC4CEB9FE1A85EC53u ^ (mixed >> 31);
  return mixed ^ (mixed >> 33);
}

namespace {

// ChunkChecksum summed over chunks first .. end - 1 of chunkBytes from byte `start` (or to
// byte `limit`, or to the end of the file), numbered from indexBase.
FileError SumOfChunks(FileHandle handle, std::uint64_t start, std::uint64_t limit,
                      std::size_t chunkBytes, std::uint64_t indexBase, std::uint64_t first,
                      std::uint64_t end, std::uint64_t& sum) {
  std::vector<char> chunk(chunkBytes);
  sum = 0;
  for (std::uint64_t index = first; index < end; ++index) {
    const std::uint64_t at = start + index * chunkBytes;
    if (at >= limit) break;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, limit - at));
    std::size_t got = 0;
    FileError error = ReadFileAt(handle, at, chunk.data(), want, got);
    if (error != FileError::None) return error;
    if (got > 0) sum += ChunkChecksum(chunk.data(), got, indexBase + index);
    if (got < chunkBytes) break;
  }
  return FileError::None;
}

// The chunks of bytes start to limit (or to the end of the file, which may have grown since its
// size was taken as `size`), numbered from indexBase, summed by up to `readers` threads.
FileError SumOfRegion(FileHandle handle, std::uint64_t start, std::uint64_t limit,
                      std::size_t chunkBytes, std::uint64_t indexBase, std::int64_t size,
                      int readers, std::uint64_t& sum) {
  const std::uint64_t bytes =
      std::min<std::uint64_t>(limit,
                              std::max<std::uint64_t>(static_cast<std::uint64_t>(size), start)) -
      start;
  // The chunks there now, and one more: a file grown meanwhile is read to its end (or limit).
  const std::uint64_t chunks = bytes / chunkBytes + 1;
  readers = static_cast<int>(std::clamp<std::uint64_t>(static_cast<std::uint64_t>(readers), 1,
                                                       std::min<std::uint64_t>(4, chunks)));
  std::uint64_t sums[4] = {};
  FileError errors[4] = {};
  RunOnWorkerThreads(readers, [&](int r) {
    const std::uint64_t first = chunks * r / readers;
    const std::uint64_t end = r + 1 == readers ? UINT64_MAX : chunks * (r + 1) / readers;
    errors[r] = SumOfChunks(handle, start, limit, chunkBytes, indexBase, first, end, sums[r]);
  });
  sum = 0;
  for (int r = 0; r < readers; ++r) {
    if (errors[r] != FileError::None) return errors[r];
    sum += sums[r];
  }
  return FileError::None;
}

}  // namespace

FileError ChunkedContentChecksum(FileHandle handle, const ContentChunks& chunks,
                                 std::uint64_t& checksum, int readers) {
  const std::size_t firstBytes = std::max<std::size_t>(chunks.firstChunkBytes, 1);
  const std::size_t chunkBytes = std::max<std::size_t>(chunks.chunkBytes, 1);
  std::int64_t size = 0;
  if (FileError error = FileHandleSize(handle, size); error != FileError::None) return error;
  std::uint64_t before = 0;
  if (chunks.splitAt > 0) {
    FileError error = SumOfRegion(handle, 0, chunks.splitAt, firstBytes, 0, size, readers, before);
    if (error != FileError::None) return error;
  }
  // The chunks before the split, as many as whole or part chunks of firstBytes cover it.
  const std::uint64_t indexBase = (chunks.splitAt + firstBytes - 1) / firstBytes;
  std::uint64_t after = 0;
  FileError error =
      SumOfRegion(handle, chunks.splitAt, UINT64_MAX, chunkBytes, indexBase, size, readers, after);
  if (error != FileError::None) return error;
  checksum = before + after;
  return FileError::None;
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

namespace {

// ext2/3/4, XFS, Btrfs, tmpfs or the kernel's own FAT.
bool OnLocalKernelFileSystem(FileHandle handle) {
  struct statfs system {};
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

long OpenDescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(limit.rlim_cur);
}
