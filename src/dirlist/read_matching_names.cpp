/*
 * Appends a copy of each found entry to the caller's list in one walk, then translates the result
 * that stopped the walk into a ListingEnd.
 */
#include "dirlist/device_error_trap.h"
#include "dirlist/dir_service.h"
#include "dirlist/matching_files.h"

ListingEnd ReadMatchingNames(const std::string& pattern, std::vector<MatchingFile>& files) {
  InstallDeviceErrorTrap();
  // Stays Failure when the pattern is unusable, which the switch turns into Complete with nothing
  // appended.
  DirServiceResult result = DirServiceResult::Failure;
  if (MakeSearchName(pattern)) {
    for (result = CallDirService(DirServiceRequest::FindFirst); result == DirServiceResult::Success;
         result = CallDirService(DirServiceRequest::FindNext)) {
      files.push_back(MatchingFile{FoundEntry.name, FoundEntry.shortName, FoundEntry.regularFile,
                                   FoundEntry.ownedByRunner});
    }
  }
  EndDirService();
  RemoveDeviceErrorTrap();
  switch (result) {
    case DirServiceResult::FailureExit:
      return ListingEnd::DeviceError;
    case DirServiceResult::Refused:
      return ListingEnd::Refused;
    default:
      return ListingEnd::Complete;
  }
}
