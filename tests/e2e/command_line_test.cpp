// The command line against the real program, where the standard streams and the texts beside it
// are what is tested: an answer that cannot be written fails, and the texts a person reads
// (--help, the manual, the README) fit an 80-column terminal. What each argument list answers
// or runs is tested with the program run in the test's process
// (tests/converter/command_line_test.cpp).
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
Outcome RunProgram(const std::string& arguments) {
  const TemporaryDirectory directory("znu-command-line");
  std::string command = "cd '" + directory.path() + "' && " + ZNUPDAT_BINARY + " 2>&1 " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char chunk[512];
  while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
}  // namespace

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
