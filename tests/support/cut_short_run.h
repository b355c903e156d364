// A run cut short, as a kill leaves it, made in a child process for the tests of leftovers: it
// took the directory's lock and noted a scratch file name, and the lock file and its note stay.
#pragma once

#include <unistd.h>

#include <string>

#include "replacement/run_lock.h"
#include "support/data_directory_lock.h"
#include "support/test_files.h"

inline ChildResult RunCutShortAfterNoting(const std::string& noted) {
  return RunInChild([&noted] {
    LockDataDirectory();
    NoteScratchName(noted);
    _exit(0);
  });
}
