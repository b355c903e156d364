// Runs the program without a terminal, as a script would: in a new session (no controlling
// terminal, so /dev/tty cannot be opened), its keys from a pipe (one byte per key), its
// standard output and standard error into files outside the data directory, in a given working
// directory.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct HeadlessOptions {
  std::string binary;
  std::string directory;          // the working directory
  std::string keys;               // written to standard input, which then ends
  bool inputFromDevNull = false;  // standard input /dev/null instead (no keys)
  std::vector<std::string> arguments;
  // When >= 0, the child drops to this user and group before exec, and runs a copy of the
  // binary when the binary is out of that user's reach (see support/reachable_binary.h).
  int userId = -1;
  int groupId = -1;
  long long fileSizeLimit = -1;  // when >= 0, RLIMIT_FSIZE in bytes, SIGXFSZ in its default action
  // Standard output as the program finds it: a file (which comes back as the output), closed,
  // a pipe whose reader has gone (SIGPIPE in its default disposition), or /dev/full (every
  // write fails as on a full disk).
  enum class Output { File, Closed, ReaderGone, Full } output = Output::File;
  // When set, the child calls this in place of starting the binary: the program's own entry
  // (RunProgram) in a fork of the test's process, with no exec, the same arguments and the same
  // preparation as above. The binary then only names the program in argv[0]. The test forks it
  // with no thread of its own running, so that the child finds no lock held by a missing thread.
  void (*entry)(int argumentCount, const char* const* arguments) = nullptr;
};

struct HeadlessRun {
  int pid = -1;
  std::string outputPath;  // the child's standard output
  std::string errorsPath;  // the child's standard error
  std::chrono::steady_clock::time_point started;
};

struct HeadlessEnd {
  bool exited = false;  // ended by exit(); status holds its exit status
  int status = -1;
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // still running at the deadline; it was then killed
  std::string output;     // everything it wrote on standard output
  std::string errors;     // everything it wrote on standard error
  std::chrono::steady_clock::duration elapsed{};
};

// The user and group "nobody" (65534 when the system does not name them).
int NobodyUserId();
int NobodyGroupId();

// Starts the program; throws std::runtime_error (failing the test) when it cannot.
HeadlessRun StartHeadless(const HeadlessOptions& options);

// Waits until the program ends or the timeout passes (then kills it with SIGKILL), reaps it and
// collects its output.
HeadlessEnd WaitHeadless(HeadlessRun& run, std::chrono::milliseconds timeout);

// Sends SIGKILL and reaps the program.
HeadlessEnd KillHeadless(HeadlessRun& run);

// True while the program has not ended (it is not reaped).
bool HeadlessRunning(const HeadlessRun& run);

// Starts and waits.
HeadlessEnd RunHeadless(const HeadlessOptions& options,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A readable account of an end, for failure messages.
std::string DescribeEnd(const HeadlessEnd& end);
