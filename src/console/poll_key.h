// The keyboard poll.
#pragma once

#include "console/texts.h"

// The longest PollKey sleeps when nothing is typed before it answers "nothing typed". Input, a
// resize of the terminal or a signal wake it sooner; the wait costs no CPU.
constexpr int PollKeyWaitMilliseconds = 1000;

// The keys a Linux user presses to get out: at a prompt, Ctrl+C, Ctrl+\\ and Ctrl+D mean "no"
// as ESC does, and Ctrl+Z suspends the program.
constexpr char InterruptKey = '\x03';
constexpr char QuitKey = '\x1c';
constexpr char EndOfInputKey = '\x04';
constexpr char SuspendKey = '\x1a';

// True for the one-character texts of Ctrl+C, Ctrl+\\ and Ctrl+D.
bool IsGetOutKey(const Text& key);

// Shows the screen, then returns the next keystroke's text: the empty text when nothing was
// typed, one character for a key with a character code, the byte 0 and the scan code for an
// extended key. Pasted text is no keystroke. Ctrl+Z on a terminal suspends the program (the
// terminal given back, the screen drawn again when it goes on) and gives the empty text; from a
// file or a pipe its byte is passed over. When standard input is a file or a pipe: its next
// byte, waiting for it; at its end the program ends as EndProgram does.
Text PollKey();

// PollKey for a question that ESC answers "no": a key that came as ESC followed at once by more
// bytes (what a terminal sends both for Alt with a key and for ESC typed just ahead of a key)
// gives ESC, so a fast or delayed ESC is never read as "yes". Alt with a key in the forms that
// cannot be mistaken (CSI u, modifyOtherKeys, 8-bit meta) gives its code as PollKey does.
Text PollAnswerKey();

// On a terminal, throws away the keys typed before now, so that only a key pressed while the
// screen now shown is on the terminal answers it. Keys from a file or a pipe are kept: there
// they are the script's answers, in order.
void DiscardTypedAheadKeys();

// How soon after a key more input must come for the two to be one burst (several keys in one
// read or one after the other faster than fingers strike them: a paste that came without the
// bracketed-paste marks, or keys hit together), and how long the terminal must then stay quiet
// for the burst to be over.
constexpr int BurstFollowMilliseconds = 40;
constexpr int BurstQuietMilliseconds = 150;

// True when, on a terminal, the key just read came in a burst with more input. Always false
// when the keys come from a file or a pipe: there each byte is a key, in order.
bool KeyCameInABurst();

// Reads and throws away the keys of a burst until the terminal has been quiet for
// BurstQuietMilliseconds. True when Ctrl+C, Ctrl+\ or Ctrl+D was among them: those still get
// the user out.
bool ThrowAwayBurst();
