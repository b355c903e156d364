// The first two screens: the intro, then the confirmation window.
#pragma once

// Paints the intro screen and waits for a key, which is consumed.
void ShowIntro();

// Shows the intro and the confirmation window. Returns when the user pressed any key but ESC;
// on ESC the window closes, the screen is cleared and the program ends (exit status 0).
void StartupDialogue();
