// Extended attributes and POSIX ACLs for tests, free of any test framework.
#pragma once

#include <cstdint>
#include <string>

// A POSIX access ACL as the system stores it in system.posix_acl_access: owner rw, the named
// user `user` with namedUserPermissions (4 read, 6 read and write), group read, mask rw, others
// nothing.
std::string PosixAccessAcl(std::uint32_t user, std::uint16_t namedUserPermissions);

// The value of the extended attribute `name` of the entry itself (never a link's target); an
// empty string when it has none.
std::string ExtendedAttribute(const std::string& path, const char* name);
