#include "platform/file_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_calls.h"

namespace {

bool NoAttributesHere(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The attribute names of an open file; none on a file system without them.
FileError AttributeNames(FileHandle handle, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  for (;;) {
    ssize_t size = FileCalls.flistxattr(handle, nullptr, 0);
    if (size < 0) return NoAttributesHere(errno) ? FileError::None : LastFileError();
    list.resize(static_cast<std::size_t>(size));
    if (size == 0) return FileError::None;
    size = FileCalls.flistxattr(handle, list.data(), list.size());
    if (size < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (size < 0) return NoAttributesHere(errno) ? FileError::None : LastFileError();
    list.resize(static_cast<std::size_t>(size));
    break;
  }
  for (std::size_t start = 0; start < list.size();) {
    std::string name(list.data() + start);
    start += name.size() + 1;
    if (!name.empty()) names.push_back(name);
  }
  return FileError::None;
}

// The value of one attribute; `present` is false when the file has no attribute of that name.
FileError AttributeValue(FileHandle handle, const std::string& name, std::string& value,
                         bool& present) {
  present = false;
  for (;;) {
    ssize_t size = FileCalls.fgetxattr(handle, name.c_str(), nullptr, 0);
    if (size < 0) return errno == ENODATA ? FileError::None : LastFileError();
    value.resize(static_cast<std::size_t>(size));
    size = FileCalls.fgetxattr(handle, name.c_str(), value.data(), value.size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return errno == ENODATA ? FileError::None : LastFileError();
    value.resize(static_cast<std::size_t>(size));
    present = true;
    return FileError::None;
  }
}

// Makes the extended attributes of `to` those of `from`; `any` tells whether `from` had
// attributes to carry.
FileError CarryExtendedAttributes(FileHandle from, FileHandle to, bool& any) {
  std::vector<std::string> wanted, present;
  if (FileError error = AttributeNames(from, wanted); error != FileError::None) return error;
  any = !wanted.empty();
  if (FileError error = AttributeNames(to, present); error != FileError::None) return error;
  // An attribute `to` got by itself (an ACL inherited from the directory) that `from` lacks.
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (FileCalls.fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
      return FileError::AccessDenied;
    }
  }
  for (const std::string& name : wanted) {
    std::string value, current;
    bool has = false, hasCurrent = false;
    if (FileError error = AttributeValue(from, name, value, has); error != FileError::None) {
      return error;
    }
    if (!has) continue;  // removed meanwhile
    if (FileCalls.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    // Some attributes cannot be set by this user but may already be the same.
    if (AttributeValue(to, name, current, hasCurrent) != FileError::None || !hasCurrent ||
        current != value) {
      return FileError::AccessDenied;
    }
  }
  return FileError::None;
}

}  // namespace

FileError CarryOwnerAttributesAndPermissions(FileHandle from, const FileIdentity& fromStatus,
                                             FileHandle to, const FileIdentity& toStatus) {
  if (fromStatus.owner != toStatus.owner || fromStatus.group != toStatus.group) {
    uid_t owner = fromStatus.owner == toStatus.owner ? static_cast<uid_t>(-1) : fromStatus.owner;
    gid_t group = fromStatus.group == toStatus.group ? static_cast<gid_t>(-1) : fromStatus.group;
    if (FileCalls.fchown(to, owner, group) != 0) return LastFileError();
  }
  bool any = false;
  if (FileError error = CarryExtendedAttributes(from, to, any); error != FileError::None) {
    return error;
  }
  // The attributes may have set bits of their own (an ACL's mask).
  std::uint32_t mode = toStatus.mode;
  if (any) {
    struct stat target {};
    if (FileCalls.fstat(to, &target) != 0) return LastFileError();
    mode = target.st_mode;
  }
  if ((fromStatus.mode & 07777) == (mode & 07777)) return FileError::None;
  return FileCalls.fchmod(to, fromStatus.mode & 07777) == 0 ? FileError::None : LastFileError();
}

bool OwnerKeepable(FileHandle handle, std::uint32_t owner) {
  const uid_t user = RunnerUserId();
  if (owner == user || user == 0) return true;
  struct statfs system {};
  if (FileCalls.fstatfs(handle, &system) != 0) return true;
  return system.f_type == MSDOS_SUPER_MAGIC || system.f_type == EXFAT_SUPER_MAGIC ||
         system.f_type == FUSE_SUPER_MAGIC;
}

bool FileHandleFixedInPlace(FileHandle handle) {
  // The status says whether the file is the root of a mount and, where its file system tells
  // (ext4, XFS, Btrfs, tmpfs and others: its mask has both), whether it is immutable or
  // append-only, as the file's flags would; elsewhere the flags are asked.
  constexpr std::uint64_t Flags = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx status {};
  const bool known = FileCalls.statx(handle, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0;
  if (known &&
      (status.stx_attributes_mask & status.stx_attributes & (Flags | STATX_ATTR_MOUNT_ROOT)) != 0) {
    return true;
  }
  if (known && (status.stx_attributes_mask & Flags) == Flags) return false;
  int flags = 0;
  return FileCalls.ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}
