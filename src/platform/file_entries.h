// Directory entries: case-insensitive name resolution, removal, renaming and syncing a
// directory. Paths use '/' between directories; a bare name means the current
// directory.
#pragma once

#include <string>

#include "platform/file_errors.h"

// Whether a name is a regular file (never following a link to one).
bool IsRegularFileEntry(const std::string& path);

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

// Makes the directory's entries (creations, renames) durable.
FileError SyncDirectory(const std::string& directory);
