#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/system_calls.h"

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

SignalActions Actions;

// Read by worker threads too: lock-free atomics, safe in a handler.
std::atomic<int> Deferring = 0;
std::atomic<int> DeferredSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
bool CanSuspend = false;
std::atomic<const char*> EndingLine = nullptr;

// A pipe the resize handler writes one byte into, so that a key wait sleeping in poll wakes up
// even when the signal came just before the wait began.
int WakeReadEnd = -1;
int WakeWriteEnd = -1;

// The files an ending signal removes, one of each kind: for each, two slots, one written while
// the other is the one in use, and the number of the slot in use (-1 for none), switched in one
// step.
struct RemovedFile {
  char path[256];
  dev_t device;
  ino_t inode;
};
constexpr int RemovedKinds = 2;
struct RemovedSlots {
  RemovedFile slots[2];
  volatile sig_atomic_t inUse = -1;
};
RemovedSlots Removed[RemovedKinds];

void RemoveFilesAtEnd() {
  for (const RemovedSlots& kind : Removed) {
    const int slot = kind.inUse;
    if (slot < 0) continue;
    const RemovedFile& file = kind.slots[slot];
    struct stat info;
    if (FileCalls.lstat(file.path, &info) == 0 && info.st_dev == file.device &&
        info.st_ino == file.inode) {
      FileCalls.unlink(file.path);
    }
  }
}

void Wake() {
  if (WakeWriteEnd >= 0) {
    const char wake = 1;
    [[maybe_unused]] ssize_t ignored = write(WakeWriteEnd, &wake, 1);  // full pipe: already awake
  }
}

void EndOnSignal(int signalNumber) {
  if (Deferring && DeferredSignal == 0) {
    DeferredSignal = signalNumber;
    const int savedErrno = errno;
    Wake();
    errno = savedErrno;
    return;
  }
  RemoveFilesAtEnd();
  if (Actions.beforeEnd) Actions.beforeEnd();
  if (const char* line = EndingLine.load()) {
    std::size_t length = 0;
    while (line[length] != '\0') ++length;
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line, length);
  }
  _exit(SignalExitStatusBase + signalNumber);
}

// Stops as the default action would, between giving the terminal back and taking it again.
void SuspendOnSignal(int) {
  const int savedErrno = errno;
  if (Actions.beforeSuspend) Actions.beforeSuspend();
  struct sigaction plain {};
  struct sigaction ours {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGTSTP, &plain, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  kill(0, SIGTSTP);  // the whole job stops, as with the key in a shell; here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  if (Actions.afterResume) Actions.afterResume();
  Wake();
  errno = savedErrno;
}

void NoteResize(int) {
  const int savedErrno = errno;
  if (Actions.onResize) Actions.onResize();
  Wake();
  errno = savedErrno;
}

void OpenWakePipe() {
  if (WakeReadEnd >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the waits then end by EINTR alone
  WakeReadEnd = ends[0];
  WakeWriteEnd = ends[1];
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int ending : EndingSignals) sigaddset(&set, ending);
  return set;
}

void Install(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The ending signals wait for each other, so the terminal is restored only once; a resize and
  // a suspension wait for every handler, so that no two draw on the terminal at once.
  action.sa_mask = EndingSignalSet();
  sigaddset(&action.sa_mask, SIGWINCH);
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandling(SignalActions actions) {
  Actions = actions;
  OpenWakePipe();
  for (int signalNumber : EndingSignals) Install(signalNumber, EndOnSignal);
  Install(SIGWINCH, NoteResize);
  struct sigaction found {};
  sigaction(SIGTSTP, nullptr, &found);
  CanSuspend = found.sa_handler != SIG_IGN;
  if (CanSuspend) Install(SIGTSTP, SuspendOnSignal);
}

void SetEndingSignalLine(const char* line) {
  EndingLine = line;
}

void DeferEndingSignals(bool defer) {
  Deferring = defer ? 1 : 0;
}

int DeferredEndingSignal() {
  return DeferredSignal;
}

void SuspendProcess() {
  if (CanSuspend) raise(SIGTSTP);
}

void RemoveOnEndingSignal(RemovedOnEnd kind, const char* path, unsigned long long device,
                          unsigned long long inode) {
  static_assert(static_cast<int>(RemovedOnEnd::LockFile) + 1 == RemovedKinds);
  RemovedSlots& removed = Removed[static_cast<int>(kind)];
  if (path == nullptr) {
    removed.inUse = -1;
    return;
  }
  const int slot = removed.inUse == 0 ? 1 : 0;
  RemovedFile& file = removed.slots[slot];
  std::size_t length = 0;
  while (path[length] != '\0' && length + 1 < sizeof file.path) {
    file.path[length] = path[length];
    ++length;
  }
  if (path[length] != '\0') {  // too long to hold: nothing is removed
    removed.inUse = -1;
    return;
  }
  file.path[length] = '\0';
  file.device = static_cast<dev_t>(device);
  file.inode = static_cast<ino_t>(inode);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removed.inUse = slot;
}

void HoldEndingSignals() {
  const sigset_t set = EndingSignalSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndingSignals() {
  const sigset_t set = EndingSignalSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int SignalWakeDescriptor() {
  return WakeReadEnd;
}

void DrainSignalWakes() {
  if (WakeReadEnd < 0) return;
  char bytes[64];
  while (read(WakeReadEnd, bytes, sizeof bytes) > 0) {
  }
}
