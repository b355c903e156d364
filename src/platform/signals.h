// Signals from outside the program.
#pragma once

// SIGTERM, SIGHUP, SIGINT and SIGQUIT give the terminal back and end the process with status
// 128 + the signal's number; SIGWINCH redraws the screen at the next flush. (Raw mode means no
// key raises any of them.)
void InstallSignalHandling();
