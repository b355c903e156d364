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

void Install(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The ending signals wait for each other, so the terminal is restored only once.
  for (int ending : EndingSignals) sigaddset(&action.sa_mask, ending);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandling() {
  for (int signalNumber : EndingSignals) Install(signalNumber, EndOnSignal);
  Install(SIGWINCH, NoteResize);
}
