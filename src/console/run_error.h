// The end of the program: the numbered fatal error report and the normal end.
#pragma once

#include "console/call_site.h"

// RunError numbers of the console services.
constexpr int RunErrorArgumentOutOfRange = 5;
constexpr int RunErrorNoMemory = 7;
constexpr int RunErrorWriteFault = 25;
constexpr int RunErrorBadFileNumber = 52;
constexpr int RunErrorFileNotFound = 53;
constexpr int RunErrorFileAlreadyOpen = 55;
constexpr int RunErrorDeviceFault = 57;
constexpr int RunErrorFileExists = 58;
constexpr int RunErrorCountTooLarge = 59;
constexpr int RunErrorDiskFull = 61;
constexpr int RunErrorBadRecordNumber = 63;
constexpr int RunErrorBadFileName = 64;
constexpr int RunErrorDirectoryFull = 67;
constexpr int RunErrorWriteProtected = 70;
constexpr int RunErrorCrossDevice = 74;
constexpr int RunErrorAccessDenied = 75;
constexpr int RunErrorPathNotFound = 76;

// Writes the report (CR LF, "Error nn occurred" or "Unprintable error", the module and the
// call site's address, CR LF), closes all files, waits for a key when the console is
// interactive, restores the terminal and ends the process with the RunError as exit status,
// so a script can tell a failed upgrade from a good one.
[[noreturn]] void FatalErrorReport(int runError, CallSite where = CallSite::Current());

// Closes all files, restores the terminal and ends the process with exit status 0.
[[noreturn]] void EndProgram();
