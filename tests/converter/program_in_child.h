// The program (RunProgram, as main runs it) headless in a fork of the test's own process, in a
// data directory: no exec and no binary, the same streams, session and users as a headless run
// of the binary (support/headless_run.h). InProcessRun with keys for a whole run (any key at the
// intro, one that confirms, one at the closing screen); InProcessProgram with arguments and no
// keys, for a mode that asks none. The child holds every descriptor the test holds open (no
// exec closes those marked close-on-exec): a test of a file that another program has open runs
// the binary instead.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "converter/program.h"
#include "support/headless_run.h"

inline HeadlessOptions InProcessProgram(const std::string& directory,
                                        std::vector<std::string> arguments) {
  HeadlessOptions options;
  options.binary = "znupdat";
  options.entry = RunProgram;
  options.directory = directory;
  options.arguments = std::move(arguments);
  return options;
}

inline HeadlessOptions InProcessRun(const std::string& directory) {
  HeadlessOptions options = InProcessProgram(directory, {});
  options.keys = "xyz";
  return options;
}
