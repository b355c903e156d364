// Signals from outside the program.
#pragma once

// What the handlers call; both must be async-signal-safe, and either may be absent.
struct SignalActions {
  void (*beforeEnd)() = nullptr;  // gives the terminal back
  void (*onResize)() = nullptr;   // marks the screen for a redraw
};

// A process ended by a signal gives this plus the signal's number as its exit status, as a shell
// does.
constexpr int SignalExitStatusBase = 128;

// SIGTERM, SIGHUP, SIGINT and SIGQUIT call beforeEnd and end the process with status
// SignalExitStatusBase + the signal's number; SIGWINCH calls onResize and wakes a key wait. (Raw
// mode means no key raises any of them.)
void InstallSignalHandling(SignalActions actions = {});

// While the terminal is being taken over or given back, the ending signals wait: one that
// arrives then is handled once the terminal's state is whole again (restored, or fully taken).
void HoldEndingSignals();
void ReleaseEndingSignals();

// Readable after a resize signal (so a key wait that polls it wakes up); -1 before the handling
// is installed. DrainSignalWakes empties it once the wake-up has been taken.
int SignalWakeDescriptor();
void DrainSignalWakes();
