#include "dirlist/dir_service.h"

#include <algorithm>
#include <cstring>

#include "dirlist/device_error_trap.h"
#include "platform/dir_search.h"
#include "platform/dos_names.h"

std::uint8_t SearchName[SearchNameBytes];
std::uint8_t FindBuffer[FindBufferBytes];

namespace {

// The pattern of the search in progress (the part of SearchName after its directory).
std::string SearchPattern;

struct SearchPlace {
  std::string directory;
  std::string pattern;
};

// SearchName up to its zero byte, split at its last "/".
SearchPlace SplitSearchName() {
  const std::string text(reinterpret_cast<const char*>(SearchName));
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {std::string(1, '.'), text};
  return {slash == 0 ? std::string(1, '/') : text.substr(0, slash), text.substr(slash + 1)};
}

void StoreFoundName(const std::string& name) {
  std::uint8_t* target = FindBuffer + FoundNameOffset;
  std::memset(target, 0, FoundNameLength + 1);
  std::memcpy(target, name.data(), std::min<std::size_t>(name.size(), FoundNameLength));
}

DirServiceOutcome FailWith(int errorCode) {
  CloseDirSearch();
  if (TakeDeviceErrorFlag()) return {DirServiceResult::FailureExit, 0};
  return {DirServiceResult::Failure, errorCode};
}

DirServiceOutcome FindMatchingEntry(int codeWhenNone) {
  DirSearchEntry entry;
  for (;;) {
    switch (ReadDirSearch(entry)) {
      case DirSearchStatus::Found:
        if (entry.regularFile && IsShortName(entry.name) &&
            MatchesDosPattern(SearchPattern, entry.name)) {
          StoreFoundName(entry.name);
          return {DirServiceResult::Success, 0};
        }
        break;
      case DirSearchStatus::End:
        return FailWith(codeWhenNone);
      default:
        return FailWith(DriveNotReadyCode);
    }
  }
}

}  // namespace

bool MakeSearchName(const std::string& pattern) {
  if (pattern.empty() || pattern.size() > LongestSpecification) return false;
  std::memcpy(SearchName, pattern.data(), pattern.size());
  SearchName[pattern.size()] = 0;
  return true;
}

DirServiceOutcome CallDirService(DirServiceRequest request) {
  if (request == DirServiceRequest::FindNext) return FindMatchingEntry(NoMoreFilesCode);

  SearchPlace place = SplitSearchName();
  SearchPattern = place.pattern;
  switch (OpenDirSearch(place.directory)) {
    case DirSearchStatus::Found:
      return FindMatchingEntry(FileNotFoundCode);
    case DirSearchStatus::PathNotFound:
      return FailWith(PathNotFoundCode);
    case DirSearchStatus::AccessDenied:
      return FailWith(AccessDeniedCode);
    default:
      return FailWith(DriveNotReadyCode);
  }
}

void EndDirService() {
  CloseDirSearch();
}
