// The keyboard poll.
#pragma once

#include "console/texts.h"

// The longest PollKey sleeps when nothing is typed before it answers "nothing typed". Input, a
// resize of the terminal or a signal wake it sooner; the wait costs no CPU.
constexpr int PollKeyWaitMilliseconds = 1000;

// Shows the screen, then returns the next keystroke's text: the empty text when nothing was
// typed, one character for a key with a character code, the byte 0 and the scan code for an
// extended key. Pasted text is no keystroke. When standard input is a file or a pipe: its next
// byte, waiting for it; at its end the program ends as EndProgram does.
Text PollKey();

// PollKey for a question that ESC answers "no": a key that came as ESC followed at once by more
// bytes (what a terminal sends both for Alt with a key and for ESC typed just ahead of a key)
// gives ESC, so a fast or delayed ESC is never read as "yes". Alt with a key in the forms that
// cannot be mistaken (CSI u, modifyOtherKeys, 8-bit meta) gives its code as PollKey does.
Text PollAnswerKey();
