/*
 * Wraps the system calls on directory entries and turns errno into a FileError before another call
 * can change it. Looking up, removing and renaming work on paths and keep nothing between calls.
 * Syncing can go through one kept handle instead: KeepDirectoryOpen fills that file-level state,
 * SyncDirectory and KeptDirectoryLook use it when given the same path text, and
 * ForgetKeptDirectory clears it.
 */
#include "platform/file_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system_calls.h"

namespace {

// The entry itself, never what a link points to.
bool EntryExists(const std::string& path) {
  struct stat info;
  return FileCalls.lstat(path.c_str(), &info) == 0;
}

}  // namespace

// The names in a directory, in name order, without "." and "..".
FileError ListDirectory(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  DIR* stream = FileCalls.opendir(directory.c_str());
  if (stream == nullptr) return LastFileError();
  // readdir returns null both at the end and on a failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* entry = FileCalls.readdir(stream)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change errno. After a failure midway the names read so far
  // are still handed back, sorted, along with the error.
  FileError error = LastFileError();
  FileCalls.closedir(stream);
  std::sort(names.begin(), names.end());
  return error;
}

EntryInfo InspectEntry(const std::string& path) {
  EntryInfo entry;
  struct stat info;
  // Any failure of lstat, not just an absent name, leaves the kind Missing.
  if (FileCalls.lstat(path.c_str(), &info) != 0) return entry;
  if (S_ISREG(info.st_mode)) {
    entry.kind = EntryKind::Regular;
  } else if (S_ISDIR(info.st_mode)) {
    entry.kind = EntryKind::Directory;
  } else if (S_ISLNK(info.st_mode)) {
    entry.kind = EntryKind::Link;
  } else {
    entry.kind = EntryKind::Other;
  }
  // Read from the mode bits alone, not from what this process may do: 0440 is not writable even
  // for root, 0600 is private, 0640 is not.
  entry.writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  entry.ownedByRunner = info.st_uid == RunnerUserId();
  entry.privateMode = (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  entry.singleLink = info.st_nlink == 1;
  entry.size = info.st_size;
  return entry;
}

std::string FindEntryIgnoringCase(const std::string& path) {
  if (EntryExists(path)) return path;
  std::string directory = DirectoryOfPath(path);
  std::string wanted = LastComponentOfPath(path);
  std::vector<std::string> names;
  // A directory that cannot be listed gives the same empty answer as no match.
  if (ListDirectory(directory, names) != FileError::None) return std::string();
  // Capitals sort before small letters, so "data" finds "DATA" ahead of "Data".
  for (const std::string& name : names) {  // in name order: the first match
    if (SameIgnoringCase(name, wanted)) return JoinPath(directory, name);
  }
  return std::string();
}

FileError RemoveEntry(const std::string& path) {
  if (FileCalls.unlink(path.c_str()) == 0) return FileError::None;
  // Linux refuses to unlink a directory with EISDIR, POSIX names EPERM, so both lead to a try with
  // rmdir. EPERM can also be a refusal for a file; rmdir then says ENOTDIR, and EPERM is put back
  // so that the caller gets AccessDenied, not PathNotFound.
  if (errno == EISDIR || errno == EPERM) {
    if (FileCalls.rmdir(path.c_str()) == 0) return FileError::None;
    if (errno == ENOTDIR) errno = EPERM;
  }
  return LastFileError();
}

namespace {

FileError Renamed(const std::string& oldPath, const std::string& newPath) {
  return FileCalls.rename(oldPath.c_str(), newPath.c_str()) == 0 ? FileError::None
                                                                 : LastFileError();
}

}  // namespace

FileError RenameEntry(const std::string& oldPath, const std::string& newPath, bool replace) {
  if (replace) return Renamed(oldPath, newPath);
  const int renamed =
      FileCalls.renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
  if (renamed == 0) return FileError::None;
  if (errno != EINVAL && errno != ENOSYS) return LastFileError();
  // A file system without no-replace renames: check, then rename.
  struct stat info;
  // lstat, so that a link leading nowhere still counts as a taken name.
  if (FileCalls.lstat(newPath.c_str(), &info) == 0) return FileError::AlreadyExists;
  return Renamed(oldPath, newPath);
}

FileError ExchangeEntries(const std::string& first, const std::string& second, bool& supported) {
  supported = true;
  if (FileCalls.renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) ==
      0) {
    return FileError::None;
  }
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // The result is None here too, so a caller must read `supported` before taking None for a
    // completed swap.
    supported = false;
    return FileError::None;
  }
  return LastFileError();
}

namespace {

// The directory KeepDirectoryOpen keeps, and its handle (-1: none kept).
std::string KeptDirectory;
int KeptDirectoryHandle = -1;

// What KeptDirectoryLook found, once asked while the directory is kept.
struct DirectoryLook {
  bool taken = false;
  bool known = false;
  std::uint64_t device = 0;
  bool openersSeen = false;
};
// Belongs to the kept handle and is reset with it, so no answer carries over to the next
// directory.
DirectoryLook KeptLook;

int OpenDirectoryForSync(const std::string& directory) {
  return FileCalls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

}  // namespace

FileError SyncDirectory(const std::string& directory) {
  // Compared as text: with "." kept, "./" still opens a handle of its own.
  const bool kept = KeptDirectoryHandle >= 0 && directory == KeptDirectory;
  const int fd = kept ? KeptDirectoryHandle : OpenDirectoryForSync(directory);
  if (fd < 0) return LastFileError();
  FileError error = FileError::None;
  // Some file systems cannot sync a directory (EINVAL); their entries are as durable as it gets.
  if (FileCalls.fsync(fd) != 0 && errno != EINVAL) error = LastFileError();
  if (!kept) FileCalls.close(fd);
  return error;
}

void KeepDirectoryOpen(const std::string& directory) {
  // Only one directory is kept at a time; the earlier handle is closed first or it would leak.
  ForgetKeptDirectory();
  KeptDirectoryHandle = OpenDirectoryForSync(directory);
  if (KeptDirectoryHandle >= 0) KeptDirectory = directory;
}

void ForgetKeptDirectory() {
  if (KeptDirectoryHandle >= 0) FileCalls.close(KeptDirectoryHandle);
  KeptDirectoryHandle = -1;
  KeptDirectory.clear();
  KeptLook = DirectoryLook{};
}

bool KeptDirectoryLook(const std::string& directory, std::uint64_t& device, bool& openersSeen) {
  if (KeptDirectoryHandle < 0 || directory != KeptDirectory) return false;
  if (!KeptLook.taken) {
    // Set before the outcome is known, so a failed fstat is not tried again until the directory is
    // kept anew.
    KeptLook.taken = true;
    struct stat info;
    KeptLook.known = FileCalls.fstat(KeptDirectoryHandle, &info) == 0;
    KeptLook.device = info.st_dev;
    KeptLook.openersSeen = KeptLook.known && KernelSeesEveryOpener(KeptDirectoryHandle);
  }
  device = KeptLook.device;
  openersSeen = KeptLook.openersSeen;
  return KeptLook.known;
}

FileError DirectoryWritable(const std::string& directory) {
  // Creating an entry takes both write and search permission on the directory. Without AT_EACCESS
  // the check would use the real user, not the effective one.
  if (FileCalls.faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
    return FileError::None;
  return LastFileError();
}
