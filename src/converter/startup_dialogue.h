// The first two screens: the intro, then the confirmation window.
#pragma once

// Shows the intro and the confirmation window. Returns when the user pressed any key but ESC
// and the keys that get out; on ESC the window closes, the screen is cleared and the program
// ends. Ctrl+C, Ctrl+\ and Ctrl+D end it so at the intro as in the window; Ctrl+Z suspends.
// On a terminal, keys typed before the window was shown do not answer it.
void StartupDialogue();
