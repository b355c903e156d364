// The keyboard poll.
#pragma once

#include "console/texts.h"

// How long PollKey waits for a keystroke before it answers "nothing typed": long enough that a
// loop of polls costs no CPU worth measuring, short enough to feel immediate.
constexpr int PollKeyWaitMilliseconds = 10;

// Shows the screen, then returns the next keystroke's text: the empty text when nothing was
// typed, one character for a key with a character code, the byte 0 and the scan code for an
// extended key. When standard input is a file or a pipe: its next byte, waiting for it; at its
// end the program ends as EndProgram does.
Text PollKey();
