// The opening watch of file_openers.h: every watched file through one inotify queue of this
// process, and the look at the processes made for all of them at once.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_openers.h"
#include "platform/open_descriptors.h"
#include "platform/system_calls.h"

namespace {

// The opening watches: every watched file through one inotify queue of this process (a queue
// for each would soon meet the limit on queues per user), by a watch of its own. The queue is
// made for the first watch and closed with the last, so nothing of earlier watches is left in
// it then.
struct WatchedFile {
  int watch = -1;
  FileHandle handle = -1;  // the handle it was begun through
  dev_t device = 0;
  ino_t inode = 0;
  bool opened = false;   // an opening since the watch began
  bool written = false;  // a write, or lost track
  // A look at the processes made while the watch was on (LookAtWatchedFiles), and whether it
  // found the file open in another process.
  bool lookedAt = false;
  bool heldAtLook = false;
};
int Queue = -1;
std::vector<WatchedFile> Watched;

// Reads every event queued so far: an opening of a watched file marks it opened; a write to it
// and its going away mark it written, and so does, for every watched file, an overflow of the
// queue (events lost) or a queue that cannot be read.
void ReadQueuedEvents() {
  if (Queue < 0) return;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = FileCalls.read(Queue, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      for (WatchedFile& file : Watched) file.written = true;  // nothing can be told any more
      return;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      for (WatchedFile& file : Watched) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          file.written = true;
        } else if (event.wd == file.watch) {
          if ((event.mask & IN_OPEN) != 0) file.opened = true;
          if ((event.mask & ~IN_OPEN) != 0) file.written = true;  // IN_MODIFY, IN_IGNORED
        }
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

// The watch begun through `handle`, when that handle is still open on the file it was begun
// on; else nullptr.
WatchedFile* WatchOn(FileHandle handle) {
  for (WatchedFile& file : Watched) {
    if (file.handle != handle) continue;
    struct stat now {};
    if (FileCalls.fstat(handle, &now) != 0 || now.st_dev != file.device ||
        now.st_ino != file.inode) {
      return nullptr;
    }
    return &file;
  }
  return nullptr;
}

// Ends the watches begun through `handle` or on the file (device, inode): the kernel gives one
// file a single watch in a queue, so a second watch on it would be the first one. The queue
// goes with the last watch.
void EndWatchesOn(FileHandle handle, dev_t device, ino_t inode) {
  for (auto file = Watched.begin(); file != Watched.end();) {
    if (file->handle == handle || (file->device == device && file->inode == inode)) {
      FileCalls.inotify_rm_watch(Queue, file->watch);
      file = Watched.erase(file);
    } else {
      ++file;
    }
  }
  if (Watched.empty()) EndOpeningWatch();
}

}  // namespace

bool BeginOpeningWatch(FileHandle handle) {
  struct stat file {};
  if (FileCalls.fstat(handle, &file) != 0) {
    EndOpeningWatchOn(handle);
    return false;
  }
  EndWatchesOn(handle, file.st_dev, file.st_ino);
  // What the queue holds so far belongs to the watches before this one, the ended ones' last
  // events too.
  ReadQueuedEvents();
  if (Queue < 0) {
    Queue = FileCalls.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (Queue < 0) return false;
  }
  // Through the handle, not the name: the file this process has open, whatever the name holds.
  const std::string opened = "/proc/self/fd/" + std::to_string(handle);
  const int watch = FileCalls.inotify_add_watch(Queue, opened.c_str(), IN_OPEN | IN_MODIFY);
  if (watch < 0) {
    if (Watched.empty()) EndOpeningWatch();
    return false;
  }
  WatchedFile watched;
  watched.watch = watch;
  watched.handle = handle;
  watched.device = file.st_dev;
  watched.inode = file.st_ino;
  Watched.push_back(watched);
  return true;
}

OpeningsSeen OpeningsSinceWatchBegan(FileHandle handle) {
  WatchedFile* file = WatchOn(handle);
  if (file == nullptr) return OpeningsSeen::NotWatched;
  ReadQueuedEvents();
  if (file->written) return OpeningsSeen::Written;
  return file->opened ? OpeningsSeen::Opened : OpeningsSeen::None;
}

void LookAtWatchedFiles() {
  std::vector<SoughtFile> sought;
  sought.reserve(Watched.size());
  for (const WatchedFile& file : Watched) sought.push_back({file.device, file.inode, false});
  FindInOtherProcesses(sought, false);
  for (std::size_t i = 0; i < Watched.size(); ++i) {
    Watched[i].lookedAt = true;
    Watched[i].heldAtLook = sought[i].found;
  }
}

bool UnheldSinceWatchBegan(FileHandle handle) {
  WatchedFile* file = WatchOn(handle);
  if (file == nullptr || !file->lookedAt || file->heldAtLook) return false;
  ReadQueuedEvents();
  return !file->opened && !file->written;
}

void EndOpeningWatch() {
  if (Queue >= 0) FileCalls.close(Queue);  // the watches go with their queue
  Queue = -1;
  Watched.clear();
}

void EndOpeningWatchOn(FileHandle handle) {
  const auto file = std::find_if(Watched.begin(), Watched.end(), [&](const WatchedFile& watched) {
    return watched.handle == handle;
  });
  if (file == Watched.end()) return;
  if (Watched.size() == 1) {
    EndOpeningWatch();  // the last watch goes with its queue
    return;
  }
  // Its last event (IN_IGNORED) stays queued until the next watch begins, which reads it.
  FileCalls.inotify_rm_watch(Queue, file->watch);
  Watched.erase(file);
}
