#include "dirlist/device_error_trap.h"
#include "dirlist/dir_service.h"
#include "dirlist/matching_files.h"

void ReadMatchingNames(const std::string& pattern, std::vector<MatchingFile>& files) {
  InstallDeviceErrorTrap();
  if (MakeSearchName(pattern)) {
    std::size_t element = 0;
    for (DirServiceResult result = CallDirService(DirServiceRequest::FindFirst);
         result == DirServiceResult::Success && element < files.size();
         result = CallDirService(DirServiceRequest::FindNext)) {
      files[element++] =
          MatchingFile{FoundEntry.name, FoundEntry.shortName, FoundEntry.regularFile};
    }
  }
  EndDirService();
  RemoveDeviceErrorTrap();
}
