// Process services: standard streams and the end of the process.
#pragma once

#include <cstddef>

#include "platform/file_errors.h"

// Writes bytes to standard output as they are (no translation), retrying short writes. Returns
// why the bytes could not all be written (a full disk, a reader that went away), else None.
FileError WriteStandardOutput(const char* bytes, std::size_t count);

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Ends the process at once with the exit status. Callers restore the terminal first.
[[noreturn]] void ExitProcess(int status);
