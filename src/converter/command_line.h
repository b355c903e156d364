// The Linux side of the command line: --help, --version and the usage message.
#pragma once

// Handles the arguments before anything else happens. Returns true when the program must end
// at once with *exitStatus (after --help, --version, or a wrong argument); false when there are
// no arguments and the run goes on as usual.
bool HandleCommandLine(int argumentCount, const char* const* arguments, int* exitStatus);
