// One run per directory: an exclusive lock on a directory, held by an open handle until the
// process ends (the system drops it by itself when the process dies, however it dies).
#pragma once

#include <string>

#include "platform/file_errors.h"

// Takes the exclusive lock on the directory without waiting: Locked when another process
// holds it. The handle stays open, and the lock with it, for the rest of the process's life.
// On a file system that supports no locks at all there is nothing to take, and that is no
// error.
FileError LockDirectory(const std::string& directory);
