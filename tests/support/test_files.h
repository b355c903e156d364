// GoogleTest helpers for tests of file code, on top of the framework-free support:
//   - InTempDirectory: a fixture whose test runs in a fresh temporary directory as the working
//     directory, removed afterwards whatever the test's outcome;
//   - RunInChild: runs a body that may end the process in a forked child, capturing its
//     standard output byte for byte;
//   - the whole-file and listing helpers of support/files.h; ReadWholeFile (an empty string for
//     a file that cannot be opened) and WriteWholeFile are their names in older tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/files.h"
#include "support/temporary_directory.h"

// Exit status of a child whose body returned instead of ending the process.
constexpr int ChildBodyReturned = 222;

struct ChildResult {
  bool exited = false;
  int exitStatus = -1;
  std::string output;
};

template <class Body>
ChildResult RunInChild(Body body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    body();
    _exit(ChildBodyReturned);
  }
  close(pipeEnds[1]);
  ChildResult result;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipeEnds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string ReadWholeFile(const std::string& path) {
  return ReadFileIfAny(path);
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  WriteFileBytes(path, bytes);
}

// A fresh directory under /tmp that is the working directory for the test's lifetime.
class InTempDirectory : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temporary_.path());
    directory_ = temporary_.path();
  }
  void TearDown() override { std::filesystem::current_path(previous_); }
  std::string directory_;

 private:
  TemporaryDirectory temporary_;
  std::filesystem::path previous_;
};
