// What a file carries besides its content: owner, group, permission bits and extended
// attributes (POSIX ACLs among them, as system.posix_acl_access). Each is carried from one open
// file to another on the handles, so no link or renamed entry can redirect it. A file system
// that keeps none of them (FAT) gives both files the same values, and then there is nothing to
// carry and nothing fails.
#pragma once

#include "platform/file_errors.h"
#include "platform/files.h"

// Gives `to` the owner and group of `from` where they differ. AccessDenied when the system
// refuses (the runner is neither root nor the owner, or not a member of the group).
FileError CarryOwnerAndGroup(FileHandle from, FileHandle to);

// Makes the extended attributes of `to` those of `from`: each of them set with its value, any
// other removed. A file system without extended attributes has nothing to carry. AccessDenied
// when one cannot be made the same.
FileError CarryExtendedAttributes(FileHandle from, FileHandle to);
// The same; `any` tells whether `from` had attributes to carry.
FileError CarryExtendedAttributes(FileHandle from, FileHandle to, bool& any);

// Gives `to` the permission bits (set-id and sticky bits included) of `from` where they differ.
// Set after the owner: a change of owner clears the set-id bits.
FileError CarryPermissions(FileHandle from, FileHandle to);

// Whether `a` and `b` carry the same owner, group, permission bits and extended attributes (each
// name with the same value). `same` is set only when the answer is None.
FileError SameOwnerAndAttributes(FileHandle a, FileHandle b, bool& same);

// Gives `to` the owner, group, extended attributes and permission bits of `from`, in that
// order (the attributes may set permission bits of their own, a change of owner clears set-id
// bits): CarryOwnerAndGroup, CarryExtendedAttributes and CarryPermissions in one, each file's
// status read once.
FileError CarryOwnerAttributesAndPermissions(FileHandle from, FileHandle to);

// True when a file this process creates beside the open file can be given its owner (`owner`,
// from its status): the owner is this process's user, or the process is root, or the file
// system keeps no owners of its own (FAT, and FUSE, whose owners are the mount's). Otherwise the
// file cannot be replaced while keeping its owner.
bool OwnerKeepable(FileHandle handle, std::uint32_t owner);

// True when the open file's name cannot be given to another file whatever its permissions: it
// is immutable or append-only (chattr +i, +a), or a mount point (a file mounted over a name).
bool FileHandleFixedInPlace(FileHandle handle);

// True when the open file has some write permission bit.
bool FileHandleWritable(FileHandle handle);
