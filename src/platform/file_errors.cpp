/*
 * Folds errno values into the fewer FileError kinds, with Other for a number not listed.
 * LastFileError reads errno as it stands, so call it before anything else can change it.
 */
#include "platform/file_errors.h"

#include <cerrno>

FileError FileErrorFromSystem(int systemError) {
  switch (systemError) {
    // ListDirectory relies on this: errno still 0 after its loop means a complete listing.
    case 0:
      return FileError::None;
    case ENOENT:
      return FileError::NotFound;
    case ENOTDIR:
    case ELOOP:
      return FileError::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return FileError::AccessDenied;
    case EROFS:
      return FileError::ReadOnlyMedium;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::NoSpace;
    case EIO:
    case ENXIO:
      return FileError::DeviceFault;
    case EMFILE:
    case ENFILE:
      return FileError::NoFreeHandle;
    case EEXIST:
    case ENOTEMPTY:
      return FileError::AlreadyExists;
    case EXDEV:
      return FileError::CrossDevice;
    case ENAMETOOLONG:
      return FileError::InvalidName;
    // On Linux EAGAIN is the same number.
    case EWOULDBLOCK:
      return FileError::Locked;
    default:
      return FileError::Other;
  }
}

FileError LastFileError() {
  return FileErrorFromSystem(errno);
}
