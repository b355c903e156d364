// What the disks of the tests' own (loop_mounted_disk.h, power_cut_disk.h) do with the system's
// commands: run one with its output in a file, read that output back as a reason to print, and
// unmount a file system a process has only just let go of.
#pragma once

#include <string>

// Runs a shell command, standard input from /dev/null, its standard output and error in the
// file `output`; true when it exits with 0.
bool RunCommandLogged(const std::string& command, const std::string& output);

// The file's text without its last line ends (a command's output, as a reason or a value).
std::string CommandOutput(const std::string& output);

// Unmounts the file system at root, waiting up to 2 s while it is busy (a process that had a
// file open there may be gone only a moment ago), then detaching it whatever holds it.
void UnmountWhenFree(const std::string& root);
