/*
 * Walks one directory entry by entry and hands back those whose names match. MakeSearchName sets
 * CurrentSearch, find first opens its directory, and each request then reads on until a match
 * fills FoundEntry or the search ends. Both are globals, so one search runs at a time.
 */
#include "dirlist/dir_service.h"

#include "dirlist/device_error_trap.h"
#include "platform/dir_search.h"
#include "platform/dos_names.h"

SearchName CurrentSearch;
FindBuffer FoundEntry;

namespace {

// Taking the flag also clears it; it alone tells a device error from a plain end of the entries.
DirServiceResult Fail() {
  CloseDirSearch();
  return TakeDeviceErrorFlag() ? DirServiceResult::FailureExit : DirServiceResult::Failure;
}

DirServiceResult FindMatchingEntry() {
  DirSearchEntry entry;
  for (;;) {
    if (ReadDirSearch(entry) != DirSearchStatus::Found) return Fail();
    if (MatchesDosPattern(CurrentSearch.pattern, entry.name)) {
      // Only a matching entry's status is read: an entry of another name is none of ours.
      if (ReadDirSearchStatus(entry) != DirSearchStatus::Found) return Fail();
      FoundEntry =
          FindBuffer{entry.name, IsShortName(entry.name), entry.regularFile, entry.ownedByRunner};
      return DirServiceResult::Success;
    }
  }
}

}  // namespace

bool MakeSearchName(const std::string& pattern) {
  // CurrentSearch keeps its former value on this path, so a caller must not go on to find first.
  if (pattern.empty() || pattern.size() > LongestPattern) return false;
  const std::string path = PathOfDosName(pattern);
  CurrentSearch = SearchName{DirectoryOfPath(path), LastComponentOfPath(path)};
  return true;
}

DirServiceResult CallDirService(DirServiceRequest request) {
  if (request == DirServiceRequest::FindFirst) {
    const DirSearchStatus opened = OpenDirSearch(CurrentSearch.directory);
    if (opened == DirSearchStatus::Refused) {
      CloseDirSearch();
      return DirServiceResult::Refused;
    }
    if (opened != DirSearchStatus::Found) return Fail();
  }
  return FindMatchingEntry();
}

void EndDirService() {
  CloseDirSearch();
}
