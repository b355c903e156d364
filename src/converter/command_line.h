// The Linux side of the command line: --check, --revert, --help, --version and the usage
// message.
#pragma once

enum class CommandLineAction {
  Run,          // no arguments: the upgrade as usual
  Check,        // --check: tell what a run would do, touching nothing
  Revert,       // --revert: turn the files in the new layout back into the old one
  RevertCheck,  // --revert --check (in either order): tell what a revert would do
  End,          // --help, --version or a wrong argument were answered: end with the exit status
};

// Reads the arguments before anything else happens. For End, *exitStatus holds the status to
// end with (0 after --help and --version, 2 after a wrong argument).
CommandLineAction HandleCommandLine(int argumentCount, const char* const* arguments,
                                    int* exitStatus);
