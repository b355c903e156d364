// What a file carries besides its content: owner, group, permission bits and extended
// attributes (POSIX ACLs among them, as system.posix_acl_access). Each is carried from one open
// file to another on the handles, so no link or renamed entry can redirect it. A file system
// that keeps none of them (FAT) gives both files the same values, and then there is nothing to
// carry and nothing fails.
#pragma once

#include "platform/file_errors.h"
#include "platform/files.h"

// Gives `to` the owner, group, extended attributes and permission bits of `from`, in that
// order (the attributes may set permission bits of their own, a change of owner clears set-id
// bits), from each file's status as the caller has just read it (FileHandleIdentity), not read
// again here: `from`'s the one it gets, `to`'s the one it has. Only what differs is set: the owner
// and group where they differ; the extended attributes made those of `from`, each set with its
// value and any other removed (a file system without them has nothing to carry); the permission
// bits, set-id and sticky bits included. AccessDenied when the system refuses (the runner is
// neither root nor the owner, or not a member of the group) or an attribute cannot be made the
// same.
FileError CarryOwnerAttributesAndPermissions(FileHandle from, const FileIdentity& fromStatus,
                                             FileHandle to, const FileIdentity& toStatus);

// True when a file this process creates beside the open file can be given its owner (`owner`,
// from its status): the owner is this process's user, or the process is root, or the file
// system keeps no owners of its own (FAT, and FUSE, whose owners are the mount's). Otherwise the
// file cannot be replaced while keeping its owner.
bool OwnerKeepable(FileHandle handle, std::uint32_t owner);

// True when the open file's name cannot be given to another file whatever its permissions: it
// is immutable or append-only (chattr +i, +a), or a mount point (a file mounted over a name).
bool FileHandleFixedInPlace(FileHandle handle);
