// Process services: standard streams and the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The effective user this process runs as, and its process id: asked of the kernel once per
// process and kept. Neither changes under a process: the program never changes its user, and a
// forked child (a test's) asks afresh, whatever user it then takes on.
std::uint32_t RunnerUserId();
long ThisProcessId();

// Ends the process at once with the exit status. Callers restore the terminal first.
[[noreturn]] void ExitProcess(int status);
