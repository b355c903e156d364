// Work that the keys a Linux user presses to get out, or a signal that ends the program, must
// stop at a safe point rather than in the middle: the conversion of the data files, and their
// turning back.
#pragma once

// For a mode that shows no screens (starting the console does this itself): from here on the
// ending signals are handled, so that one removes the scratch file under way and ends the
// program with 128 + its number, and BeginInterruptibleWork can make it ask the work to stop.
void HandleEndingSignals();

// From here on the terminal's interrupt, quit and suspend keys (Ctrl+C, Ctrl+\, Ctrl+Z) raise
// their signals, and the first ending signal (SIGINT, SIGQUIT, SIGTERM, SIGHUP) asks the work
// to stop instead of ending the program; a second one ends it at once. Ctrl+Z suspends. A
// Ctrl+C or Ctrl+\ typed before, while it was still a key, asks the work to stop as its signal
// does.
void BeginInterruptibleWork();

// Back to keys arriving as keys and ending signals ending the program. A stop asked for before
// is still reported by InterruptingSignal.
void EndInterruptibleWork();

// The signal that asked the work to stop, 0 while none did. Safe on any thread; the work looks
// at it between its steps.
int InterruptingSignal();

// What a signal that ends the program at once says on standard error: before the conversion,
// that nothing was changed; from the closing screen on, nothing (the work is done).
void SayNothingChangedOnSignal(bool say);

// The exit status of a run stopped by that signal: 128 + its number, as a shell reports it.
int InterruptedExitStatus();
