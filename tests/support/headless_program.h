// The program under test (ZNUPDAT_BINARY, defined for the end-to-end tests) run headless in a
// data directory: ProgramIn with keys for a whole run (any key at the intro, one that confirms,
// one at the closing screen), ProgramWith with arguments and no keys, for a mode that asks none.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/headless_run.h"

inline HeadlessOptions ProgramIn(const std::string& directory) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.keys = "xyz";
  return options;
}

inline HeadlessOptions ProgramWith(const std::string& directory,
                                   std::vector<std::string> arguments) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = directory;
  options.arguments = std::move(arguments);
  return options;
}
