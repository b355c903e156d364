#include "console/run_interruption.h"

#include "platform/signals.h"
#include "platform/terminal.h"

void BeginInterruptibleWork() {
  DeferEndingSignals(true);
  SetTerminalSignalKeys(true);
}

void EndInterruptibleWork() {
  SetTerminalSignalKeys(false);
  DeferEndingSignals(false);
}

void SayNothingChangedOnSignal(bool say) {
  SetEndingSignalLine(say ? "znupdat: interrupted: nothing was changed\n" : nullptr);
}

int InterruptingSignal() {
  return DeferredEndingSignal();
}

int InterruptedExitStatus() {
  return SignalExitStatusBase + InterruptingSignal();
}
