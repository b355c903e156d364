// The look at other processes' open descriptors of file_openers.h: through /proc/<pid>/fd of
// every process this one may look into, the access mode from its fdinfo.
#include "platform/open_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_openers.h"
#include "platform/proc_text.h"
#include "platform/system_calls.h"

namespace {

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// Whether the descriptor /proc/<process>/fd/<number> is open for writing: the access mode in
// the "flags:" line of its fdinfo (octal). One that cannot be told counts as writing.
bool DescriptorOpenForWriting(const std::string& process, const char* number) {
  const std::string info = ProcText("/proc/" + process + "/fdinfo/" + number);
  const std::size_t at = info.find("flags:");
  if (at == std::string::npos) return true;
  unsigned long flags = 0;
  if (std::sscanf(info.c_str() + at, "flags: %lo", &flags) != 1) return true;
  return (flags & O_ACCMODE) != O_RDONLY;
}

// Marks found every file of `sought` that one of the open descriptors listed in
// /proc/<process>/fd is (with writersOnly, one open for writing); the number newly found.
std::size_t FindInProcess(const std::string& process, std::vector<SoughtFile>& sought,
                          bool writersOnly) {
  const std::string descriptors = "/proc/" + process + "/fd";
  DIR* stream = FileCalls.opendir(descriptors.c_str());
  if (stream == nullptr) return 0;  // gone, or another user's
  std::size_t found = 0;
  while (dirent* entry = FileCalls.readdir(stream)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat target {};
    const std::string path = descriptors + "/" + entry->d_name;
    if (FileCalls.stat(path.c_str(), &target) != 0) continue;
    for (SoughtFile& file : sought) {
      if (file.found || target.st_dev != file.device || target.st_ino != file.inode) continue;
      if (writersOnly && !DescriptorOpenForWriting(process, entry->d_name)) continue;
      file.found = true;
      ++found;
    }
    if (found == sought.size()) break;
  }
  FileCalls.closedir(stream);
  return found;
}

}  // namespace

void FindInOtherProcesses(std::vector<SoughtFile>& sought, bool writersOnly) {
  if (sought.empty()) return;
  const std::string self = std::to_string(getpid());
  DIR* processes = FileCalls.opendir("/proc");
  if (processes == nullptr) return;
  std::size_t found = 0;
  while (dirent* entry = FileCalls.readdir(processes)) {
    if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
    found += FindInProcess(entry->d_name, sought, writersOnly);
    if (found == sought.size()) break;
  }
  FileCalls.closedir(processes);
}

namespace {

// Whether any process but this one has the file open (for writing, with writersOnly), as far
// as this process may look.
bool OpenInAnotherProcessFor(FileHandle handle, bool writersOnly) {
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) return false;
  std::vector<SoughtFile> sought{{file.st_dev, file.st_ino, false}};
  FindInOtherProcesses(sought, writersOnly);
  return sought.front().found;
}

}  // namespace

bool OpenInAnotherProcess(FileHandle handle) {
  return OpenInAnotherProcessFor(handle, false);
}

bool OpenForWritingInAnotherProcess(FileHandle handle) {
  return OpenInAnotherProcessFor(handle, true);
}
