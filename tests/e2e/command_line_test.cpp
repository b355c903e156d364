// The command line: --help and --version answer and exit 0; anything else is a usage error that
// touches nothing.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace {
struct Outcome {
  std::string output;
  int status;
};

Outcome RunProgram(const std::string& arguments) {
  std::string command = std::string("cd /tmp && ") + ZNUPDAT_BINARY + " " + arguments + " 2>&1";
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

  for (const char* wrong : {"-x", "--helpme", "FILE.LGD", "--help --version"}) {
    Outcome usage = RunProgram(wrong);
    EXPECT_EQ(usage.status, 2) << wrong;
    EXPECT_EQ(usage.output.rfind("Usage: znupdat", 0), 0u) << wrong;
    EXPECT_EQ(std::count(usage.output.begin(), usage.output.end(), '\n'), 1) << wrong;
  }
}
