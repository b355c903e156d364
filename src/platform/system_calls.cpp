/*
 * Fills the table of system calls twice from one constant, wrapping the variadic open, fcntl and
 * ioctl in lambdas of fixed signature. Entries are matched to the struct's members by position
 * alone: unlink and rmdir share a type, so swapping them would still compile.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Constant, so that both tables are filled before any code runs.
constexpr FileSystemCalls SystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::close,
    [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
    [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
    ::fstat,
    ::lstat,
    ::fstatat,
    ::stat,
    ::statx,
    ::fstatfs,
    ::faccessat,
    ::pread,
    ::pwrite,
    ::ftruncate,
    ::fallocate,
    ::fsync,
    ::unlink,
    ::rmdir,
    ::rename,
    ::renameat2,
    ::opendir,
    ::readdir,
    ::closedir,
    ::fchown,
    ::fchmod,
    ::flistxattr,
    ::fgetxattr,
    ::fsetxattr,
    ::fremovexattr,
    [](int fd, off_t offset, off_t count, unsigned flags) {
      return ::sync_file_range(fd, offset, count, flags);
    },
    ::posix_fadvise,
    ::read,
    ::inotify_init1,
    ::inotify_add_watch,
    ::inotify_rm_watch,
};

}  // namespace

// Const alone would make this local to the file; the header's extern declaration gives it external
// linkage.
const FileSystemCalls SystemFileCalls = SystemCalls;
// A separate copy, so replacing an entry here leaves SystemFileCalls intact to restore from.
FileSystemCalls FileCalls = SystemCalls;
