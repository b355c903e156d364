/*
 * Builds the raw bytes of a POSIX access ACL and reads extended attributes back as raw bytes.
 */
#include "support/extended_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

std::string PosixAccessAcl(std::uint32_t user, std::uint16_t namedUserPermissions) {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, ~0u},
                           {0x02, namedUserPermissions, user},
                           {0x04, 4, ~0u},
                           {0x10, 6, ~0u},
                           {0x20, 0, ~0u}};
  const std::uint32_t version = 2;
  // The 4-byte version comes first, then five entries of 8 bytes: 44 bytes in all.
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

std::string ExtendedAttribute(const std::string& path, const char* name) {
  char value[512];
  ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  // A missing attribute, or one over 512 bytes, gives an empty string, just as an empty attribute
  // does.
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}
