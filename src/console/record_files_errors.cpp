/*
 * Turns a FileError into the RunError number to report, with one map each for opening,
 * transferring and renaming, because the same failure gets different numbers: NoSpace is directory
 * full on opening, disk full on a transfer and argument out of range on a rename. Pass only real
 * failures, since None would reach a default and yield an error number.
 */
#include "console/record_files_errors.h"

#include "console/run_error.h"

namespace {

// Failures of the medium carry their own number whatever the operation.
int DeviceRunError(FileError error) {
  switch (error) {
    case FileError::ReadOnlyMedium:
      return RunErrorWriteProtectedOrSharing;
    case FileError::DeviceFault:
      return RunErrorDeviceFault;
    // Zero tells the calling map that the medium is not at fault, so it goes on to its own cases.
    default:
      return 0;
  }
}

}  // namespace

int OpenRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  switch (error) {
    // OpenRecordFile answers a missing file by creating it, so both kinds are reported as a
    // missing path.
    case FileError::NotFound:
    case FileError::PathNotFound:
      return RunErrorPathNotFound;
    case FileError::NoSpace:
      return RunErrorDirectoryFull;
    case FileError::InvalidName:
      return RunErrorBadFileName;
    case FileError::Locked:
      return RunErrorWriteProtectedOrSharing;  // a sharing or lock violation
    default:
      return RunErrorAccessDenied;
  }
}

int TransferRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  return error == FileError::NoSpace ? RunErrorDiskFull : RunErrorAccessDenied;
}

int RenameRunError(FileError error) {
  if (int device = DeviceRunError(error)) return device;
  switch (error) {
    case FileError::NotFound:
      return RunErrorFileNotFound;
    case FileError::PathNotFound:
      return RunErrorPathNotFound;
    case FileError::AccessDenied:
    case FileError::AlreadyExists:
      return RunErrorFileExists;
    case FileError::CrossDevice:
      return RunErrorCrossDevice;
    case FileError::InvalidName:
      return RunErrorBadFileName;
    default:
      return RunErrorArgumentOutOfRange;
  }
}
