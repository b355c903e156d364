#include "platform/file_openers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/system_calls.h"

namespace {

// A lease break is announced with SIGIO, which would end the process. The program never waits
// for the announcement: it asks whether its lease still holds before each block and before the
// replacement.
void IgnoreLeaseBreakSignal() {
  static const bool ignored = [] {
    signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// The whole of a small file of /proc (empty when it cannot be read).
std::string ProcText(const std::string& path) {
  std::string text;
  const int fd = FileCalls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = FileCalls.read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  FileCalls.close(fd);
  return text;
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

// True when one of the open descriptors listed in /proc/<process>/fd is the file (and, with
// writersOnly, is open for writing).
bool ProcessHasFileOpen(const std::string& process, const struct stat& file, bool writersOnly) {
  const std::string descriptors = "/proc/" + process + "/fd";
  DIR* stream = FileCalls.opendir(descriptors.c_str());
  if (stream == nullptr) return false;  // gone, or another user's
  bool found = false;
  while (dirent* entry = FileCalls.readdir(stream)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat target {};
    const std::string path = descriptors + "/" + entry->d_name;
    if (FileCalls.stat(path.c_str(), &target) == 0 && target.st_dev == file.st_dev &&
        target.st_ino == file.st_ino &&
        (!writersOnly || DescriptorOpenForWriting(process, entry->d_name))) {
      found = true;
      break;
    }
  }
  FileCalls.closedir(stream);
  return found;
}

// Whether any process but this one has the file open (for writing, with writersOnly), as far
// as this process may look.
bool OpenInAnotherProcessFor(FileHandle handle, bool writersOnly) {
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) return false;
  const std::string self = std::to_string(getpid());
  DIR* processes = FileCalls.opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (dirent* entry = FileCalls.readdir(processes)) {
    if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
    if (ProcessHasFileOpen(entry->d_name, file, writersOnly)) {
      found = true;
      break;
    }
  }
  FileCalls.closedir(processes);
  return found;
}

// The opening watch: the one file watched, through an inotify queue of its own.
struct WatchedFile {
  int queue = -1;
  int watch = -1;
  FileHandle handle = -1;  // the handle it was begun through
  dev_t device = 0;
  ino_t inode = 0;
  bool opened = false;   // an opening since the watch began
  bool written = false;  // a write, or lost track
};
WatchedFile Watched;

// Reads every event queued so far: an opening of the watched file marks it opened; a write to it,
// its going away and an overflow of the queue (events lost) mark it written.
void ReadQueuedEvents() {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = FileCalls.read(Watched.queue, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      Watched.written = true;  // the queue cannot be read: nothing can be told any more
      return;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        Watched.written = true;
      } else if (event.wd == Watched.watch) {
        if ((event.mask & IN_OPEN) != 0) Watched.opened = true;
        if ((event.mask & ~IN_OPEN) != 0) Watched.written = true;  // IN_MODIFY, IN_IGNORED
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace

bool BeginOpeningWatch(FileHandle handle) {
  EndOpeningWatch();
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) return false;
  // A queue of its own for each watch: nothing of an earlier watch is left in it.
  const int queue = FileCalls.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (queue < 0) return false;
  // Through the handle, not the name: the file this process has open, whatever the name holds.
  const std::string opened = "/proc/self/fd/" + std::to_string(handle);
  const int watch = FileCalls.inotify_add_watch(queue, opened.c_str(), IN_OPEN | IN_MODIFY);
  if (watch < 0) {
    FileCalls.close(queue);
    return false;
  }
  Watched = WatchedFile{queue, watch, handle, file.st_dev, file.st_ino, false, false};
  return true;
}

OpeningsSeen OpeningsSinceWatchBegan(FileHandle handle) {
  struct stat file {};
  if (Watched.watch < 0 || FileCalls.fstat(handle, &file) != 0 || file.st_dev != Watched.device ||
      file.st_ino != Watched.inode) {
    return OpeningsSeen::NotWatched;
  }
  ReadQueuedEvents();
  if (Watched.written) return OpeningsSeen::Written;
  return Watched.opened ? OpeningsSeen::Opened : OpeningsSeen::None;
}

void EndOpeningWatch() {
  if (Watched.queue < 0) return;
  FileCalls.close(Watched.queue);  // the watch goes with its queue
  Watched = WatchedFile{};
}

void EndOpeningWatchOn(FileHandle handle) {
  if (Watched.watch >= 0 && Watched.handle == handle) EndOpeningWatch();
}

FileError TakeReadLease(FileHandle handle) {
  IgnoreLeaseBreakSignal();
  if (FileCalls.fcntl(handle, F_SETLEASE, F_RDLCK) == 0) return FileError::None;
  switch (errno) {
    case EAGAIN:
      return FileError::Locked;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    default:
      return FileError::Other;
  }
}

bool ReadLeaseHeld(FileHandle handle) {
  // Once a break has begun, the answer is the lease it is to become: F_UNLCK.
  return FileCalls.fcntl(handle, F_GETLEASE, 0) == F_RDLCK;
}

bool LeaseHeldElsewhere(FileHandle handle) {
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) return false;
  // "1: LEASE  ACTIVE    READ  1234 08:01:131090 0 EOF": the kind, the state, the type, the
  // holder and the file as major:minor:inode (hex, hex, decimal). Lines with "->" are requests
  // waiting for a lock, not locks held.
  std::istringstream locks(ProcText("/proc/locks"));
  const long self = static_cast<long>(getpid());
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, state, type, where;
    long holder = 0;
    if (!(fields >> number >> kind >> state >> type >> holder >> where)) continue;
    if ((kind != "LEASE" && kind != "DELEG") || state == "BREAKER" || holder == self) continue;
    unsigned int majorNumber = 0, minorNumber = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &majorNumber, &minorNumber, &inode) != 3) continue;
    if (majorNumber == major(file.st_dev) && minorNumber == minor(file.st_dev) &&
        inode == file.st_ino) {
      return true;
    }
  }
  return false;
}

bool MayTakeLease(std::uint32_t owner) {
  if (owner == geteuid()) return true;
  // CAP_LEASE (28) among the effective capabilities: "CapEff:\t000001ffffffffff".
  const std::string status = ProcText("/proc/self/status");
  const std::size_t at = status.find("CapEff:");
  unsigned long long capabilities = 0;
  if (at == std::string::npos ||
      std::sscanf(status.c_str() + at, "CapEff: %llx", &capabilities) != 1) {
    return false;
  }
  constexpr int CapabilityLease = 28;
  return (capabilities >> CapabilityLease & 1) != 0;
}

bool OpenInAnotherProcess(FileHandle handle) {
  return OpenInAnotherProcessFor(handle, false);
}

bool OpenForWritingInAnotherProcess(FileHandle handle) {
  return OpenInAnotherProcessFor(handle, true);
}
