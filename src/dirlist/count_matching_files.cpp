#include <limits>

#include "dirlist/device_error_trap.h"
#include "dirlist/dir_service.h"
#include "dirlist/matching_files.h"

std::int16_t CountMatchingFiles(const std::string& pattern) {
  InstallDeviceErrorTrap();
  std::int16_t count = 0;
  if (MakeSearchName(pattern)) {
    DirServiceOutcome outcome = CallDirService(DirServiceRequest::FindFirst);
    while (outcome.result == DirServiceResult::Success) {
      // A count that wrapped negative would size the name array wrongly: it stops rising.
      if (count < std::numeric_limits<std::int16_t>::max()) ++count;
      outcome = CallDirService(DirServiceRequest::FindNext);
    }
    // Failure exit: a device error voids what was counted so far.
    if (outcome.result == DirServiceResult::FailureExit) count = 0;
  }
  EndDirService();
  RemoveDeviceErrorTrap();
  return count;
}
