#include "console/run_interruption.h"

#include <signal.h>

#include "console/poll_key.h"
#include "console/stderr_words.h"
#include "platform/key_input.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// Ctrl+C or Ctrl+\ typed since the answer to the confirmation, while they were still keys (the
// run took its lock and listed the directory meanwhile), asks the work to stop as the signal it
// now raises does. Every other key typed stays typed.
void StopForGetOutKeysTypedAhead() {
  if (!StandardInputIsTerminal() || !TerminalActive()) return;
  switch (TakeTypedAheadByte({InterruptKey, QuitKey})) {
    case InterruptKey:
      raise(SIGINT);
      break;
    case QuitKey:
      raise(SIGQUIT);
      break;
    default:
      break;
  }
}

}  // namespace

void HandleEndingSignals() {
  InstallSignalHandling();
}

void BeginInterruptibleWork() {
  DeferEndingSignals(true);
  StopForGetOutKeysTypedAhead();
  SetTerminalSignalKeys(true);
}

void EndInterruptibleWork() {
  SetTerminalSignalKeys(false);
  DeferEndingSignals(false);
}

void SayNothingChangedOnSignal(bool say) {
  SetEndingSignalLine(say ? NothingChangedLine : nullptr);
}

int InterruptingSignal() {
  return DeferredEndingSignal();
}

int InterruptedExitStatus() {
  return SignalExitStatusBase + InterruptingSignal();
}
