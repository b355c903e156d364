// The program under test (ZNUPDAT_BINARY, defined for the end-to-end tests) run headless in a
// data directory, with keys for a whole run: any key at the intro, one that confirms, one at
// the closing screen.
#pragma once

#include <string>

#include "support/headless_run.h"

inline HeadlessOptions ProgramIn(const std::string& directory) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.keys = "xyz";
  return options;
}
