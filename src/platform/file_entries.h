// Directory entries: case-insensitive name resolution, removal, renaming and syncing a
// directory. Paths use '/' between directories; a bare name means the current
// directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_errors.h"

enum class EntryKind { Missing, Regular, Directory, Link, Other };

struct EntryInfo {
  EntryKind kind = EntryKind::Missing;
  bool writable = false;       // some write permission bit is set (checked for regular files)
  bool ownedByRunner = false;  // its owner is the user this process runs as (effective)
  bool privateMode = false;    // no permission bit for its group or others
  bool singleLink = false;     // no other name leads to it
  std::int64_t size = 0;
};

// The entry itself, never what a link points to.
EntryInfo InspectEntry(const std::string& path);

// The names in a directory, in name order, without "." and "..".
FileError ListDirectory(const std::string& directory, std::vector<std::string>& names);

// The path of the existing entry the name denotes regardless of letter case (a-z against A-Z
// only): the exact name when it exists, else the first match in name order. Empty when no
// entry matches.
std::string FindEntryIgnoringCase(const std::string& path);

// Removes a file, link or empty directory.
FileError RemoveEntry(const std::string& path);

// Renames; with replace an existing entry of the new name is replaced in one atomic step,
// without it an existing new name gives AlreadyExists.
FileError RenameEntry(const std::string& oldPath, const std::string& newPath, bool replace);

// Swaps two names in one atomic step: each then names the file the other named. `supported` is
// false (and nothing changed) on a file system or kernel that cannot exchange names.
FileError ExchangeEntries(const std::string& first, const std::string& second, bool& supported);

// Whether this process may create entries in the directory: None, AccessDenied or
// ReadOnlyMedium (ACLs and the effective user counted, as the system counts them).
FileError DirectoryWritable(const std::string& directory);

// Makes the directory's entries (creations, renames) durable.
FileError SyncDirectory(const std::string& directory);

// From KeepDirectoryOpen to ForgetKeptDirectory, SyncDirectory of that very path goes through
// one handle opened here instead of a new one each time: for a directory whose path leads to the
// same directory all the while (the current one, ".", of a process that does not change it).
// A directory that cannot be opened is not kept (its syncs open it, and fail, as before).
void KeepDirectoryOpen(const std::string& directory);
void ForgetKeptDirectory();

// For the kept directory `directory`: its device, and whether the kernel sees every opener of a
// file of its file system (KernelSeesEveryOpener of the directory's handle), each asked once
// while it is kept. While it is kept no other file system can have its device number. False
// when that directory is not kept or its status cannot be had.
bool KeptDirectoryLook(const std::string& directory, std::uint64_t& device, bool& openersSeen);
