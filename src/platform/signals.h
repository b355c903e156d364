// Signals from outside the program.
#pragma once

// What the handlers call; all must be async-signal-safe, and any may be absent.
struct SignalActions {
  void (*beforeEnd)() = nullptr;      // gives the terminal back
  void (*onResize)() = nullptr;       // marks the screen for a redraw
  void (*beforeSuspend)() = nullptr;  // gives the terminal back for a while
  void (*afterResume)() = nullptr;    // takes it again and marks the screen for a redraw
};

// A process ended by a signal gives this plus the signal's number as its exit status, as a shell
// does.
constexpr int SignalExitStatusBase = 128;

// SIGTERM, SIGHUP, SIGINT and SIGQUIT call beforeEnd and end the process with status
// SignalExitStatusBase + the signal's number (unless they are deferred, below); SIGWINCH calls
// onResize and wakes a key wait. SIGTSTP (when it was not ignored at start) calls beforeSuspend,
// stops the process as the default action does, and on SIGCONT calls afterResume and wakes a key
// wait. (Raw mode means no key raises any of them.)
void InstallSignalHandling(SignalActions actions = {});

// The files an ending signal removes before the process ends, one of each kind, in this order.
enum class RemovedOnEnd {
  ScratchFile,  // a scratch file that must not outlive the run
  LockFile,     // the lock file that keeps other runs out while this one works
};

// The file of that kind an ending signal removes: the entry at `path` (at most 255 bytes,
// relative to the working directory), and only while it is still the file `device` and `inode`
// name. nullptr forgets it.
void RemoveOnEndingSignal(RemovedOnEnd kind, const char* path, unsigned long long device,
                          unsigned long long inode);

// While the terminal is being taken over or given back, the ending signals wait: one that
// arrives then is handled once the terminal's state is whole again (restored, or fully taken).
void HoldEndingSignals();
void ReleaseEndingSignals();

// While deferred, the first ending signal only notes its number (work that must not be cut off
// in the middle looks at it and stops at a safe point); a second one ends the process at once
// as usual. Deferring off does not forget a noted signal.
void DeferEndingSignals(bool defer);
// The number of the ending signal noted while deferred, 0 when there was none.
int DeferredEndingSignal();

// The line (a literal, with its line end) an ending signal writes on standard error after
// beforeEnd, as the process's last word; nullptr for none.
void SetEndingSignalLine(const char* line);

// Stops the process as Ctrl+Z does in a shell with job control, giving the terminal back first
// and taking it again when the process goes on. Does nothing when stopping is not possible
// (SIGTSTP was ignored at start).
void SuspendProcess();

// Readable after a resize or resume signal (so a key wait that polls it wakes up); -1 before
// the handling is installed. DrainSignalWakes empties it once the wake-up has been taken.
int SignalWakeDescriptor();
void DrainSignalWakes();
