// Open files: open, create, positioned read and write, size, sync and close on POSIX handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_errors.h"

using FileHandle = int;

enum class FileAccess { ReadWrite, WriteOnly, ReadOnly };

// Opens an existing file (or, with create, makes it empty when it does not exist). A file
// without any write permission bit refuses write access even to root, and a directory refuses
// every access: both give AccessDenied.
FileError OpenFileHandle(const std::string& path, FileAccess access, bool create,
                         FileHandle& handle);

// Creates a new empty file for reading and writing; fails with AlreadyExists when any entry of
// that name exists, and never follows a symbolic link.
FileError CreateExclusiveFile(const std::string& path, FileHandle& handle);

// Cuts an open file to length 0.
FileError TruncateFileHandle(FileHandle handle);

// Reads up to count bytes at offset; got is less than count only at the end of the file.
FileError ReadFileAt(FileHandle handle, std::uint64_t offset, char* bytes, std::size_t count,
                     std::size_t& got);

// Writes all count bytes at offset; a write the medium stops short of gives NoSpace.
FileError WriteFileAt(FileHandle handle, std::uint64_t offset, const char* bytes,
                      std::size_t count);

FileError FileHandleSize(FileHandle handle, std::int64_t& size);

// Gives the file `to` the owner, group and permission bits of the file `from`, both open. A
// change of owner that the system refuses (not run by root) is skipped; the permission bits are
// always set. Works on the open handles, so no link or renamed entry can redirect it.
FileError CopyOwnerAndPermissions(FileHandle from, FileHandle to);

// True when the open file has some write permission bit.
bool FileHandleWritable(FileHandle handle);

// Reserves disk space for the first `bytes` bytes of the file without changing its length, so
// that a disk too small for the whole file is known before anything is written and the blocks
// are allocated in one go. A file system that cannot reserve space is not an error.
FileError ReserveFileSpace(FileHandle handle, std::uint64_t bytes);

// Flushes the file's data and size to stable storage.
FileError SyncFileHandle(FileHandle handle);

FileError CloseFileHandle(FileHandle handle);
