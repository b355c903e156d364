#include "converter/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console/exit_statuses.h"
#include "converter/program_in_child.h"
#include "support/headless_run.h"
#include "support/scoped_locale.h"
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

// The program with the arguments (blank-separated words) run in a child of this process, in an
// empty directory, its standard input /dev/null: what it wrote on standard output, then on
// standard error, and its exit status.
struct Outcome {
  std::string output;
  int status;
};

Outcome RunProgram(const std::string& arguments) {
  const TemporaryDirectory directory("znu-command-line");
  std::vector<std::string> words;
  std::istringstream in(arguments);
  for (std::string word; in >> word;) words.push_back(word);
  HeadlessOptions options = InProcessProgram(directory.path(), words);
  options.inputFromDevNull = true;
  const HeadlessEnd end = RunHeadless(options);
  EXPECT_TRUE(end.exited) << DescribeEnd(end);
  return {end.output + end.errors, end.exited ? end.status : -1};
}

}  // namespace

TEST(CommandLineInProcess, HelpVersionAndWrongArguments) {
  Outcome help = RunProgram("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("*.LGD"), std::string::npos);
  EXPECT_NE(help.output.find("Exit status"), std::string::npos);

  Outcome version = RunProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("znupdat ", 0), 0u);

  EXPECT_EQ(RunProgram("-h").output, help.output);
  EXPECT_EQ(RunProgram("-h").status, 0);
  EXPECT_EQ(RunProgram("-V").output, version.output);
  EXPECT_EQ(RunProgram("-V").status, 0);

  // The first of --help and --version answers, as with GNU tools.
  EXPECT_EQ(RunProgram("--help --version").output, help.output);
  EXPECT_EQ(RunProgram("-hV").output, help.output);
  EXPECT_EQ(RunProgram("--version --help").output, version.output);
  // Unambiguous abbreviations of the long options.
  EXPECT_EQ(RunProgram("--he").output, help.output);
  EXPECT_EQ(RunProgram("--vers").output, version.output);
}

// A wrong argument is named on standard error, in the words of getopt_long, before the usage
// line; nothing else is said and nothing is touched.
TEST(CommandLineInProcess, AWrongArgumentIsNamed) {
  struct Case {
    const char* arguments;
    const char* named;  // the first line, whole
  };
  const Case cases[] = {
      {"--bogus", "znupdat: unrecognized option '--bogus'"},
      {"-x", "znupdat: invalid option -- 'x'"},
      {"--helpme", "znupdat: unrecognized option '--helpme'"},
      {"--check=yes", "znupdat: option '--check' doesn't allow an argument"},
      {"FILE.LGD", "znupdat: extra operand 'FILE.LGD'"},
      {"--check FILE.LGD", "znupdat: extra operand 'FILE.LGD'"},
      {"-- --check", "znupdat: extra operand '--check'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // LC_ALL=C: getopt_long's words in English, whatever the locale around the test.
    const ScopedLocale locale("C");
    const Outcome usage = RunProgram(c.arguments);
    EXPECT_EQ(usage.status, 2);
    const std::string expected = std::string(c.named) + "\nUsage: znupdat";
    EXPECT_EQ(usage.output.rfind(expected, 0), 0u) << usage.output;
    EXPECT_EQ(std::count(usage.output.begin(), usage.output.end(), '\n'), 2) << usage.output;
    std::istringstream lines(usage.output);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  }
}

// The options as a GNU tool takes them: abbreviated, in either order, "--" ending them. In a
// directory without data files each mode says so in its summary and ends with 0.
TEST(CommandLineInProcess, OptionsAbbreviatedAndEndedByDoubleDash) {
  struct Case {
    const char* arguments;
    const char* summary;  // empty: the run itself, which without a terminal ends at the input's end
  };
  const Case cases[] = {
      {"--chec", "Summary: no data files (*.LGD) here, nothing to update.\n"},
      {"--c", "Summary: no data files (*.LGD) here, nothing to update.\n"},
      {"--check --", "Summary: no data files (*.LGD) here, nothing to update.\n"},
      {"--rev", "Summary: no data files (*.LGD) here, nothing to revert.\n"},
      {"--rev --ch", "Summary: no data files (*.LGD) here, nothing to revert.\n"},
      {"--check --revert", "Summary: no data files (*.LGD) here, nothing to revert.\n"},
      {"--", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = RunProgram(c.arguments);
    if (*c.summary != '\0') {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.output, c.summary);
    } else {
      // The run, headless: no usage error, and the end of its input before the confirmation
      // abandons it (status 1) with nothing touched.
      EXPECT_EQ(outcome.status, 1) << outcome.output;
      EXPECT_EQ(outcome.output.find("Usage"), std::string::npos) << outcome.output;
    }
  }
}
