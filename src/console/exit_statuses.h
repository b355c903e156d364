// Every status the program can end with, in one table. A script tells the endings apart by
// these numbers alone, so no two endings share one; the manual's EXIT STATUS list is checked
// against this table by a test.
#pragma once

#include "platform/signals.h"

// The endings that are no failure, and the refusals before anything is touched.
// A run ends with what --check answers right after it: 0 when every listed data file is in the
// new layout (or empty), or none was found; 1 when one is not (still old, left alone or passed
// over, or the run was abandoned at a prompt before it looked).
constexpr int ExitStatusNormal = 0;
constexpr int ExitStatusSomethingToUpdate = 1;
constexpr int ExitStatusUsage = 2;              // a wrong command-line argument
constexpr int ExitStatusUnusableTerminal = 78;  // a terminal that cannot show the screens
// The way back (--revert, and --revert --check) uses the same two numbers the other way round:
// 0 when no file is (after a revert: is left) in the new layout, 1 when one is or may be.
constexpr int ExitStatusNoneInTheNewLayout = ExitStatusNormal;
constexpr int ExitStatusSomeInTheNewLayout = ExitStatusSomethingToUpdate;

// A failure ends with the number of its report (a RunError).
constexpr int RunErrorArgumentOutOfRange = 5;
constexpr int RunErrorNoMemory = 7;
constexpr int RunErrorWriteFault = 25;
constexpr int RunErrorBadFileNumber = 52;
constexpr int RunErrorFileNotFound = 53;
constexpr int RunErrorFileAlreadyOpen = 55;
constexpr int RunErrorDeviceFault = 57;
constexpr int RunErrorFileExists = 58;
constexpr int RunErrorDiskFull = 61;
constexpr int RunErrorBadRecordNumber = 63;
constexpr int RunErrorBadFileName = 64;
constexpr int RunErrorDirectoryFull = 67;
// A write-protected medium or a sharing violation: a read-only file system, another run's lock
// on the directory, a data file that changed during its conversion.
constexpr int RunErrorWriteProtectedOrSharing = 70;
constexpr int RunErrorCrossDevice = 74;
constexpr int RunErrorAccessDenied = 75;
constexpr int RunErrorPathNotFound = 76;

// Ended by a signal: SignalExitStatusBase plus the signal's number (platform/signals.h).
constexpr int LargestSignalNumber = 64;

struct ExitStatusEntry {
  int status;
  const char* name;
};

// Every fixed status; the signal endings are the range above SignalExitStatusBase.
constexpr ExitStatusEntry ExitStatuses[] = {
    {ExitStatusNormal, "every listed data file in the new layout; --revert: none in it"},
    {ExitStatusSomethingToUpdate, "a listed file not in the new layout; --revert: one in it"},
    {ExitStatusUsage, "wrong command-line argument"},
    {RunErrorArgumentOutOfRange, "argument out of range"},
    {RunErrorNoMemory, "out of memory"},
    {RunErrorWriteFault, "write fault"},
    {RunErrorBadFileNumber, "bad file number"},
    {RunErrorFileNotFound, "file not found"},
    {RunErrorFileAlreadyOpen, "file already open"},
    {RunErrorDeviceFault, "device fault"},
    {RunErrorFileExists, "file already exists"},
    {RunErrorDiskFull, "disk full"},
    {RunErrorBadRecordNumber, "bad record number"},
    {RunErrorBadFileName, "bad file name"},
    {RunErrorDirectoryFull, "directory full, or no free name for the scratch or lock file"},
    {RunErrorWriteProtectedOrSharing, "write-protected medium or sharing violation"},
    {RunErrorCrossDevice, "rename across devices"},
    {RunErrorAccessDenied, "access denied"},
    {RunErrorPathNotFound, "path not found"},
    {ExitStatusUnusableTerminal, "unusable terminal"},
};

consteval bool ExitStatusesAreDistinct() {
  for (const ExitStatusEntry& a : ExitStatuses) {
    if (a.status < 0 || a.status > SignalExitStatusBase) return false;  // clear of the signals'
    for (const ExitStatusEntry& b : ExitStatuses) {
      if (&a != &b && a.status == b.status) return false;
    }
  }
  return true;
}
static_assert(ExitStatusesAreDistinct(), "two endings share an exit status");
static_assert(SignalExitStatusBase + LargestSignalNumber <= 255, "a signal's status fits a byte");
