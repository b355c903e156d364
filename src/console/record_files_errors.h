// The RunError numbers of the record-file operations for each kind of file-service failure.
// The system's own error numbers are mapped once, into FileError, by the platform; these maps
// give each kind of operation its numbers.
#pragma once

#include "platform/file_errors.h"

// Opening or creating a file.
int OpenRunError(FileError error);

// Reading, writing, reserving, syncing, closing.
int TransferRunError(FileError error);

// Putting a file in another's place.
int RenameRunError(FileError error);
