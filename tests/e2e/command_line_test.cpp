// The command line: --help and --version (-h, -V) answer and exit 0, or fail when the answer
// cannot be written; a wrong argument is named and is a usage error that touches nothing. The texts
// a person reads fit an 80-column terminal.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temporary_directory.h"

namespace {
struct Outcome {
  std::string output;
  int status;
};

// The program with the arguments (shell words, redirections included) in an empty directory,
// standard error with standard output unless the arguments send it elsewhere.
Outcome RunProgram(const std::string& arguments, const std::string& environment = "") {
  const TemporaryDirectory directory("znu-command-line");
  std::string command =
      "cd '" + directory.path() + "' && " + environment + ZNUPDAT_BINARY + " 2>&1 " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char chunk[512];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
}  // namespace

TEST(CommandLine, HelpVersionAndWrongArguments) {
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
TEST(CommandLine, AWrongArgumentIsNamed) {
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
    const Outcome usage = RunProgram(std::string(c.arguments) + " </dev/null", "LC_ALL=C ");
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
TEST(CommandLine, OptionsAbbreviatedAndEndedByDoubleDash) {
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
    const Outcome outcome = RunProgram(std::string(c.arguments) + " </dev/null");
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

// An answer that cannot be written is a failure: a line on standard error names standard
// output, and the status is the report's number (61: the disk is full), not 0.
TEST(CommandLine, AnswerThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version", "-h", "-V", "--check"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = RunProgram(std::string(option) + " </dev/null 2>&1 >/dev/full");
    EXPECT_EQ(outcome.status, 61) << outcome.output;
    EXPECT_NE(outcome.output.find("znupdat: standard output: the disk is full (error 61)"),
              std::string::npos)
        << outcome.output;
  }
}

namespace {

// Characters, not bytes: the manual's and the README's frames are UTF-8.
std::size_t Columns(const std::string& line) {
  return static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(ZNU_SOURCE_DIR) + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// --help, the manual as man shows it on an 80-column terminal, and the README's examples fit 80
// columns; the README's prose keeps to its 100.
TEST(CommandLine, TextsForPeopleFit80Columns) {
  for (const std::string& line : Lines(RunProgram("--help").output))
    EXPECT_LE(Columns(line), 80u) << line;

  const std::string manual = std::string(ZNU_SOURCE_DIR) + "/man/znupdat.1";
  Outcome shown = RunProgram("--version >/dev/null; MANWIDTH=80 MAN_KEEP_FORMATTING= man -l '" +
                             manual + "' 2>/dev/null | col -b");
  if (shown.output.find("EXIT STATUS") == std::string::npos) {
    GTEST_SKIP() << "man cannot show the manual here";
  }
  for (const std::string& line : Lines(shown.output)) EXPECT_LE(Columns(line), 80u) << line;

  bool inExample = false;
  for (const std::string& line : Lines(ReadSource("README.md"))) {
    if (line.starts_with("```")) {
      inExample = !inExample;
      continue;
    }
    // Shell commands (indented) and table rows may run on; examples of output may not.
    if (inExample) {
      EXPECT_LE(Columns(line), 80u) << line;
    } else if (!line.starts_with("    ") && !line.starts_with("|")) {
      EXPECT_LE(Columns(line), 100u) << line;
    }
  }
}
