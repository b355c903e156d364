// Signals from outside the program.
#pragma once

// SIGTERM, SIGHUP, SIGINT and SIGQUIT give the terminal back and end the process with status
// 128 + the signal's number; SIGWINCH redraws the screen at the next flush. (Raw mode means no
// key raises any of them.)
void InstallSignalHandling();

// While the terminal is being taken over or given back, the ending signals wait: one that
// arrives then is handled once the terminal's state is whole again (restored, or fully taken).
void HoldEndingSignals();
void ReleaseEndingSignals();

// Readable after a resize signal (so a key wait that polls it wakes up); -1 before the handling
// is installed. DrainSignalWakes empties it once the wake-up has been taken.
int SignalWakeDescriptor();
void DrainSignalWakes();
