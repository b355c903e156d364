// Process services: standard streams and the end of the process.
#pragma once

#include <cstddef>

#include "platform/file_errors.h"

// Makes standard input, output and error safe to use before any file is opened: those that
// are closed are opened on /dev/null (so no file opened later can take their numbers and
// receive what is meant for them), a write to a pipe whose reader went away fails instead of
// ending the process (SIGPIPE ignored), and so does one past the file size limit (SIGXFSZ).
void PrepareStandardStreams();

// Writes bytes to standard output as they are (no translation), retrying short writes. Returns
// why the bytes could not all be written (a full disk, a reader that went away), else None.
FileError WriteStandardOutput(const char* bytes, std::size_t count);

// The same for standard error.
FileError WriteStandardError(const char* bytes, std::size_t count);

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// Ends the process at once with the exit status. Callers restore the terminal first.
[[noreturn]] void ExitProcess(int status);
