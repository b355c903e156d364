// The whole program from its command line to its end: what main does, in the library, so that a
// test runs the program in a child of its own process (no exec) with real files and streams.
#pragma once

// Reads the arguments, then runs the mode they name (the run with its screens, the check, the
// revert, the revert's check) or answers them (--help, --version, a wrong argument). Never
// returns: every mode ends the program with its exit status.
[[noreturn]] void RunProgram(int argumentCount, const char* const* arguments);
