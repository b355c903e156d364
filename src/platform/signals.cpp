#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

SignalActions Actions;

// A pipe the resize handler writes one byte into, so that a key wait sleeping in poll wakes up
// even when the signal came just before the wait began.
int WakeReadEnd = -1;
int WakeWriteEnd = -1;

void EndOnSignal(int signalNumber) {
  if (Actions.beforeEnd) Actions.beforeEnd();
  _exit(SignalExitStatusBase + signalNumber);
}

void NoteResize(int) {
  const int savedErrno = errno;
  if (Actions.onResize) Actions.onResize();
  if (WakeWriteEnd >= 0) {
    const char wake = 1;
    [[maybe_unused]] ssize_t ignored = write(WakeWriteEnd, &wake, 1);  // full pipe: already awake
  }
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
  // The ending signals wait for each other, so the terminal is restored only once.
  action.sa_mask = EndingSignalSet();
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandling(SignalActions actions) {
  Actions = actions;
  OpenWakePipe();
  for (int signalNumber : EndingSignals) Install(signalNumber, EndOnSignal);
  Install(SIGWINCH, NoteResize);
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
