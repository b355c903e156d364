// Taking over the screen and the keyboard at start, and giving them back at the end.
#pragma once

// Called first thing by main: installs the signal handling, starts the terminal presenter (or runs
// headless when there is no terminal), and takes over the screen as a blank 80 x 25 screen
// in attribute 07h with the cursor at row 1, column 1 (a terminal's content cannot be read back).
void StartConsole();

// Shows the last screen and gives the terminal back (the end of the program calls it).
void StopConsole();
