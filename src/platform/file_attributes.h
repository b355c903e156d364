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

// Gives `to` the permission bits (set-id and sticky bits included) of `from` where they differ.
// Set after the owner: a change of owner clears the set-id bits.
FileError CarryPermissions(FileHandle from, FileHandle to);

// True when the open file has some write permission bit.
bool FileHandleWritable(FileHandle handle);
