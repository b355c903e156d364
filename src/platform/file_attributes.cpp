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

FileError CarryOwnerAttributesAndPermissions(FileHandle from, FileHandle to) {
  struct stat source {
  }, target{};
  if (FileCalls.fstat(from, &source) != 0 || FileCalls.fstat(to, &target) != 0) {
    return LastFileError();
  }
  if (source.st_uid != target.st_uid || source.st_gid != target.st_gid) {
    uid_t owner = source.st_uid == target.st_uid ? static_cast<uid_t>(-1) : source.st_uid;
    gid_t group = source.st_gid == target.st_gid ? static_cast<gid_t>(-1) : source.st_gid;
    if (FileCalls.fchown(to, owner, group) != 0) return LastFileError();
  }
  bool any = false;
  if (FileError error = CarryExtendedAttributes(from, to, any); error != FileError::None) {
    return error;
  }
  // The attributes may have set bits of their own (an ACL's mask).
  if (any && FileCalls.fstat(to, &target) != 0) return LastFileError();
  if ((source.st_mode & 07777) == (target.st_mode & 07777)) return FileError::None;
  return FileCalls.fchmod(to, source.st_mode & 07777) == 0 ? FileError::None : LastFileError();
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
  int flags = 0;
  if (FileCalls.ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    return true;
  }
  struct statx status {};
  return FileCalls.statx(handle, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
         (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}
