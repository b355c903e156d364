#include "dirlist/device_error_trap.h"
#include "dirlist/dir_service.h"
#include "dirlist/matching_files.h"

namespace {

// The found name over the element's first 12 characters, blanks after a shorter name; the
// element keeps its length and any characters after the 12th.
void WriteFoundName(std::string& element) {
  const std::uint8_t* name = FindBuffer + FoundNameOffset;
  bool ended = false;
  for (int position = 0; position < FoundNameLength; ++position) {
    if (name[position] == 0) ended = true;
    element[position] = ended ? ' ' : static_cast<char>(name[position]);
  }
}

}  // namespace

void ReadMatchingNames(std::vector<std::string>& names) {
  InstallDeviceErrorTrap();
  if (!names.empty() && MakeSearchName(names[0])) {
    std::size_t element = 0;
    for (DirServiceOutcome outcome = CallDirService(DirServiceRequest::FindFirst);
         outcome.result == DirServiceResult::Success;
         outcome = CallDirService(DirServiceRequest::FindNext)) {
      ++element;
      // Never past the array's end: the directory may have grown since the count.
      if (element >= names.size() || names[element].size() < FoundNameLength) break;
      WriteFoundName(names[element]);
    }
  }
  EndDirService();
  RemoveDeviceErrorTrap();
}
