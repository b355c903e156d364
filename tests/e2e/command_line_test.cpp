// The command line: --help and --version (-h, -V) answer and exit 0; anything else is a usage
// error that touches nothing. The texts a person reads fit an 80-column terminal.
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

Outcome RunProgram(const std::string& arguments) {
  const TemporaryDirectory directory("znu-command-line");
  std::string command =
      "cd '" + directory.path() + "' && " + ZNUPDAT_BINARY + " " + arguments + " 2>&1";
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

  for (const char* wrong : {"-x", "--helpme", "FILE.LGD", "--help --version", "-hV"}) {
    Outcome usage = RunProgram(wrong);
    EXPECT_EQ(usage.status, 2) << wrong;
    EXPECT_EQ(usage.output.rfind("Usage: znupdat", 0), 0u) << wrong;
    EXPECT_EQ(std::count(usage.output.begin(), usage.output.end(), '\n'), 1) << wrong;
    EXPECT_LE(usage.output.size(), 81u) << usage.output;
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
