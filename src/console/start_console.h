// Taking over the screen and the keyboard at start, and giving them back at the end.
#pragma once

// Called first thing by main: installs the signal handling, starts the terminal presenter (or runs
// headless when there is no terminal), and takes over the screen as a blank 80 x 25 screen
// in attribute 07h with the cursor at row 1, column 1 (a terminal's content cannot be read back).
// When standard input is a terminal that cannot show the screens, prints one line on standard
// error saying so and how to mend it, and ends with ExitStatusUnusableTerminal (nothing has been
// touched).
void StartConsole();

// Shows the last screen and gives the terminal back: the console's end step, which StartConsole
// registers with the end of the program.
void StopConsole();

// Whether the screen then on show stays on the terminal after the end of the program (true from
// the start). Prompts that only wait for a key are not left behind on the shell's screen.
void KeepLastScreen(bool keep);

// Whether the program's screen is on a terminal (false for a run without one, headless).
bool ScreenOnTerminal();
