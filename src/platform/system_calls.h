// The fault seam: every system call the file operations make goes through this one table of
// named entries. The program never changes it; a test replaces an entry to make one step fail in
// a way no real setup can (a sync, a rename or a directory sync that fails) and puts the table
// back afterwards. An ending signal's handler removes the scratch and lock files through lstat
// and unlink here too: a replacement of those two must stay safe to call in a signal handler.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstdint>

struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fcntl)(int fd, int command, int argument);
  int (*fcntl_lock)(int fd, int command, struct flock* lock);  // fcntl's record locks
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*fstat)(int fd, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
  int (*stat)(const char* path, struct stat* info);
  int (*statx)(int directory, const char* path, int flags, unsigned mask, struct statx* info);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  ssize_t (*pread)(int fd, void* bytes, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t count, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*fsync)(int fd);
  int (*unlink)(const char* path);
  int (*rmdir)(const char* path);
  int (*rename)(const char* oldPath, const char* newPath);
  int (*renameat2)(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
                   unsigned flags);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* stream);
  int (*closedir)(DIR* stream);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned flags);
  int (*posix_fadvise)(int fd, off_t offset, off_t length, int advice);
  ssize_t (*read)(int fd, void* bytes, size_t count);
  int (*inotify_init1)(int flags);
  int (*inotify_add_watch)(int fd, const char* path, uint32_t mask);
  int (*inotify_rm_watch)(int fd, int watch);
};

// The system's own calls.
extern const FileSystemCalls SystemFileCalls;

// The table in use: SystemFileCalls unless a test has replaced entries.
extern FileSystemCalls FileCalls;
