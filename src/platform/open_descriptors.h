// The look through other processes' open descriptors in /proc, as fuser looks: for one file
// (OpenInAnotherProcess, file_openers.h) or for many at once (the opening watch's
// LookAtWatchedFiles).
#pragma once

#include <sys/types.h>

#include <vector>

// A file looked for among the other processes' descriptors, and what was found.
struct SoughtFile {
  dev_t device = 0;
  ino_t inode = 0;
  bool found = false;
};

// One look through every process's open descriptors but this one's, as far as this process may
// look: marks found each file of `sought` that one of them has open (for writing, with
// writersOnly). Ends early once every file is found.
void FindInOtherProcesses(std::vector<SoughtFile>& sought, bool writersOnly);
