// While the replacement makes a file and registers it for removal, or exchanges the names and
// checks them, an ending signal waits: it must not find a file made but not yet registered, nor
// remove a file whose name is being decided.
#pragma once

#include "console/call_site.h"
#include "console/run_error.h"
#include "platform/signals.h"

struct EndingSignalsHeld {
  EndingSignalsHeld() { HoldEndingSignals(); }
  ~EndingSignalsHeld() { ReleaseEndingSignals(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
};

// A failure while the signals are held gives them back before it ends the run, so the report's
// key wait can still be interrupted.
[[noreturn]] inline void FailHeld(int runError, const CallSite& where) {
  ReleaseEndingSignals();
  FatalErrorReport(runError, where);
}
