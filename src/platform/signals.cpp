#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void EndOnSignal(int signalNumber) {
  RestoreTerminalAfterSignal();
  _exit(128 + signalNumber);
}

void NoteResize(int) {
  NoteTerminalResized();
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

void InstallSignalHandling() {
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
