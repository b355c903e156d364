/*
 * Counts the directory entries that match a pattern by walking them with find first and find next
 * under the device error trap; an unusable pattern or a refused directory gives 0.
 */
#include "dirlist/device_error_trap.h"
#include "dirlist/dir_service.h"
#include "dirlist/matching_files.h"

std::int64_t CountMatchingFiles(const std::string& pattern) {
  InstallDeviceErrorTrap();
  std::int64_t count = 0;
  if (MakeSearchName(pattern)) {
    DirServiceResult result = CallDirService(DirServiceRequest::FindFirst);
    for (; result == DirServiceResult::Success;
         result = CallDirService(DirServiceRequest::FindNext)) {
      ++count;
    }
    // Failure exit: a device error voids what was counted so far.
    if (result == DirServiceResult::FailureExit) count = 0;
  }
  EndDirService();
  RemoveDeviceErrorTrap();
  return count;
}
