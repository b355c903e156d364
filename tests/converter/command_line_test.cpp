#include "converter/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "support/test_files.h"

namespace {

// The action and the exit status the command line gives, read in a child (a wrong argument
// writes on standard error, --help on standard output), with what it wrote on standard output.
struct Reading {
  int action = -1;
  int exitStatus = -1;
  std::string output;
};

Reading ReadCommandLine(const std::vector<const char*>& words) {
  const ChildResult child = RunInChild([&words] {
    std::vector<const char*> arguments{"./znupdat-under-another-name"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    int exitStatus = -1;
    const CommandLineAction action =
        HandleCommandLine(static_cast<int>(arguments.size()), arguments.data(), &exitStatus);
    std::fflush(stdout);
    _exit(static_cast<int>(action) * 10 + (exitStatus < 0 ? 9 : exitStatus));
  });
  return {child.exitStatus / 10, child.exitStatus % 10, child.output};
}

// Read in the program's own process, as main reads it: every mode, either order, abbreviations
// GNU-style, and every wrong argument ending with the usage status before anything is done.
TEST(CommandLineInProcess, EachArgumentListGivesItsModeOrItsEnd) {
  const int end = static_cast<int>(CommandLineAction::End);
  const struct {
    std::vector<const char*> words;
    CommandLineAction action;
    int exitStatus;  // looked at for End only
  } cases[] = {
      {{}, CommandLineAction::Run, -1},
      {{"--check"}, CommandLineAction::Check, -1},
      {{"--chec"}, CommandLineAction::Check, -1},
      {{"--revert"}, CommandLineAction::Revert, -1},
      {{"--revert", "--check"}, CommandLineAction::RevertCheck, -1},
      {{"--check", "--revert"}, CommandLineAction::RevertCheck, -1},
      {{"--help"}, CommandLineAction::End, ExitStatusNormal},
      {{"-V"}, CommandLineAction::End, ExitStatusNormal},
      {{"--bogus"}, CommandLineAction::End, ExitStatusUsage},
      {{"--check", "extra"}, CommandLineAction::End, ExitStatusUsage},
      {{"-x"}, CommandLineAction::End, ExitStatusUsage},
  };
  for (const auto& c : cases) {
    std::string named;
    for (const char* word : c.words) named += std::string(word) + " ";
    SCOPED_TRACE(named);
    const Reading reading = ReadCommandLine(c.words);
    EXPECT_EQ(reading.action, static_cast<int>(c.action));
    if (reading.action == end) {
      EXPECT_EQ(reading.exitStatus, c.exitStatus);
    }
  }
  EXPECT_EQ(ReadCommandLine({"--help"}).output.rfind("Usage: znupdat", 0), 0u)
      << "the help names the program, whatever it was started as";
}

// The command line read twice in one process (a test, or a caller that reads it again) reads
// the second list afresh: what the first scan left behind does not carry over.
TEST(CommandLineInProcess, ASecondReadingStartsAfresh) {
  const ChildResult child = RunInChild([] {
    const char* wrong[] = {"znupdat", "--bogus", "--check"};
    const char* check[] = {"znupdat", "--check"};
    int status = -1;
    const CommandLineAction first = HandleCommandLine(3, wrong, &status);
    const CommandLineAction second = HandleCommandLine(2, check, &status);
    _exit(first == CommandLineAction::End && second == CommandLineAction::Check ? 0 : 1);
  });
  EXPECT_EQ(child.exitStatus, 0) << child.output;
}

}  // namespace
