// Open files: open for reading, create, positioned read and write, size, sync and close on POSIX
// handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_errors.h"

using FileHandle = int;

// A second handle on the same open file (same inode, same access), closed on exec.
FileError DuplicateFileHandle(FileHandle handle, FileHandle& copy);

// A new opening of the very file the handle is open on (never its name again), for reading:
// a handle of its own on a file system that answers each opening afresh (FUSE).
FileError OpenFileAgain(FileHandle handle, FileHandle& fresh);

// Creates a new empty file for reading and writing, readable and writable by its owner only
// (0600, whatever the umask); fails with AlreadyExists when any entry of that name exists, and
// never follows a symbolic link.
FileError CreateExclusiveFile(const std::string& path, FileHandle& handle);

// What tells one file and one state of it from another: the inode, and the size and time of
// the last change of content.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  // What else its status says: the last change of owner, group, mode or attributes (or of the
  // content), the owner, group and mode.
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
};

// The identity of an open file, and of a directory entry itself (never what a link points to;
// NotAFile for anything but an ordinary file).
FileError FileHandleIdentity(FileHandle handle, FileIdentity& identity);
FileError EntryIdentity(const std::string& path, FileIdentity& identity);

// Opens an existing ordinary file for reading without following a symbolic link in its last
// component: a link, directory, device or pipe of that name gives NotAFile and is never read
// (opening does not wait on a pipe). Given `identity`, it is set to the opened file's as
// FileHandleIdentity would give it (the open's own look at the file, no second one).
FileError OpenOrdinaryFileForReading(const std::string& path, FileHandle& handle,
                                     FileIdentity* identity = nullptr);

// The same for reading and writing (write permission is checked as the system checks it).
FileError OpenOrdinaryFileForUpdate(const std::string& path, FileHandle& handle,
                                    FileIdentity* identity = nullptr);

// The same for reading what the path leads to, symbolic links followed: NotAFile when that is
// no ordinary file, NotFound for a link that leads nowhere.
FileError OpenOrdinaryFileFollowingLinks(const std::string& path, FileHandle& handle,
                                         FileIdentity* identity = nullptr);

// The same inode; with the same content as well (size and modification time).
bool SameFile(const FileIdentity& a, const FileIdentity& b);
bool SameFileUnchanged(const FileIdentity& a, const FileIdentity& b);

// True when a change of the file's content after this moment is sure to show in its size or
// modification time. Not when the time it was last modified lies within the resolution of its
// file system's timestamps before now (or after now): a change within the same tick keeps the
// time. A time of whole milliseconds is taken for a file system of coarse timestamps (1 second
// on ext4 with small inodes, 2 on FAT), where the tick is taken as 2 seconds; elsewhere it is
// the kernel's coarse clock, taken as 20 ms.
bool ModificationTimeShowsChanges(const FileIdentity& identity);

// The same for the change time: a later change of owner, group, mode or attributes is sure to
// show in it.
bool ChangeTimeShowsChanges(const FileIdentity& identity);

// True when the two states of one file have the same change time: nothing but its content
// changed in between, where ChangeTimeShowsChanges holds for the first.
bool SameChangeTime(const FileIdentity& a, const FileIdentity& b);

// Reads up to count bytes at offset; got is less than count only at the end of the file.
FileError ReadFileAt(FileHandle handle, std::uint64_t offset, char* bytes, std::size_t count,
                     std::size_t& got);

// Writes all count bytes at offset; a write the medium stops short of gives NoSpace.
FileError WriteFileAt(FileHandle handle, std::uint64_t offset, const char* bytes,
                      std::size_t count);

FileError FileHandleSize(FileHandle handle, std::int64_t& size);

// Reserves disk space for the first `bytes` bytes of the file without changing its length, so
// that a disk too small for the whole file is known before anything is written and the blocks
// are allocated in one go. A file system that cannot reserve space is not an error.
FileError ReserveFileSpace(FileHandle handle, std::uint64_t bytes);

// True when the file lies on a local kernel file system known to take positioned writes from
// several threads at once (ext2/3/4, XFS, Btrfs, tmpfs, FAT). FUSE, network file systems and
// anything unknown are not: a FUSE daemon of FAT was seen to lose data under parallel writes.
bool ParallelWritesSafe(FileHandle handle);

// True when every opening of the file goes through this kernel's own inode of it, so that a
// lease, or a look at the processes' open files, sees every other program that has it open: the
// same local kernel file systems. Not on FUSE (a program may hold the file open by the path the
// view is made of), network file systems (programs on other machines) or anything unknown (an
// overlay, whose lower files are other inodes).
bool KernelSeesEveryOpener(FileHandle handle);

// The same for the files of a directory: the file system it lies on (false when it cannot be
// opened).
bool KernelSeesEveryOpenerIn(const std::string& directory);

// Flushes the file's data and size to stable storage.
FileError SyncFileHandle(FileHandle handle);

FileError CloseFileHandle(FileHandle handle);

// The number of descriptors this process may have open at once (its soft limit), or -1 when
// there is no limit.
long OpenDescriptorLimit();
