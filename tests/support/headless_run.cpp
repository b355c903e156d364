/*
 * Starts a program in a forked child with prepared standard streams, then polls, waits for or
 * kills it, and gathers its exit status and output. StartHeadless fills a HeadlessRun with the
 * process id and two temporary files; WaitHeadless or KillHeadless passes it to Reap, which reads
 * and deletes those files. The process id doubles as the state: once reaped it is -1, and later
 * calls on the same run return at once.
 */
#include "support/headless_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/files.h"
#include "support/reachable_binary.h"
#include "support/temporary_directory.h"

namespace {

constexpr int FallbackNobody = 65534;
constexpr int ExecFailedStatus = 127;
constexpr int EntryReturnedStatus = 126;  // the program's entry returned instead of ending

// In the child, between fork and exec: only async-signal-safe calls; then the binary, or the
// program's entry in this process.
[[noreturn]] void BecomeProgram(const HeadlessOptions& options, int keysIn, int outputFd,
                                int errorsFd, int argc, char* const* argv) {
  // A new session has no controlling terminal. A freshly forked child leads no process group, so
  // the call is allowed.
  setsid();
  if (dup2(keysIn, STDIN_FILENO) < 0 || dup2(outputFd, STDOUT_FILENO) < 0 ||
      dup2(errorsFd, STDERR_FILENO) < 0)
    _exit(ExecFailedStatus);
  // Entered before the user changes, so the directory is looked up with the starting user's
  // rights.
  if (chdir(options.directory.c_str()) != 0) _exit(ExecFailedStatus);
  // Groups go first: once setuid has given up root, setgroups and setgid would be refused.
  if (options.groupId >= 0) {
    gid_t group = static_cast<gid_t>(options.groupId);
    if (setgroups(1, &group) != 0 || setgid(group) != 0) _exit(ExecFailedStatus);
  }
  if (options.userId >= 0 && setuid(static_cast<uid_t>(options.userId)) != 0) {
    _exit(ExecFailedStatus);
  }
  // The parent ignores SIGPIPE once a run has started, and an ignored signal stays ignored across
  // fork and exec, so the default is put back here.
  signal(SIGPIPE, SIG_DFL);
  if (options.output == HeadlessOptions::Output::ReaderGone) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(ExecFailedStatus);
    // With the read end closed nobody reads the pipe, so the program's first write to standard
    // output raises SIGPIPE.
    close(ends[0]);
    close(ends[1]);
  }
  if (options.output == HeadlessOptions::Output::Full) {
    int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(ExecFailedStatus);
    close(full);
  }
  if (options.output == HeadlessOptions::Output::Closed) close(STDOUT_FILENO);
  if (options.inputFromDevNull) {
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) _exit(ExecFailedStatus);
    close(null);
  }
  if (options.fileSizeLimit >= 0) {
    // SIGXFSZ as a shell leaves it: a write past the limit kills a program that does not
    // ignore it.
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                 static_cast<rlim_t>(options.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(ExecFailedStatus);
  }
  if (options.entry != nullptr) {
    options.entry(argc, argv);
    _exit(EntryReturnedStatus);
  }
  // execv returns only when it fails; the test then sees status 127, which the preparation
  // failures above use too.
  execv(argv[0], argv);
  _exit(ExecFailedStatus);
}

// Turns a status already collected by waitpid into a HeadlessEnd. It must run once per run,
// because it deletes the output files and clears the process id.
HeadlessEnd Reap(HeadlessRun& run, int waitStatus) {
  HeadlessEnd end;
  end.elapsed = std::chrono::steady_clock::now() - run.started;
  if (WIFEXITED(waitStatus)) {
    end.exited = true;
    end.status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    end.signal = WTERMSIG(waitStatus);
  }
  end.output = ReadFileBytes(run.outputPath);
  unlink(run.outputPath.c_str());
  end.errors = ReadFileBytes(run.errorsPath);
  unlink(run.errorsPath.c_str());
  run.pid = -1;
  return end;
}

}  // namespace

int NobodyUserId() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? static_cast<int>(entry->pw_uid) : FallbackNobody;
}

int NobodyGroupId() {
  const group* entry = getgrnam("nogroup");
  // Some systems call this group nogroup, others nobody.
  if (entry == nullptr) entry = getgrnam("nobody");
  return entry != nullptr ? static_cast<int>(entry->gr_gid) : FallbackNobody;
}

HeadlessRun StartHeadless(const HeadlessOptions& options) {
  HeadlessRun run;
  std::string outputPattern = TemporaryRoot() + "/znu-headless-out-XXXXXX";
  // mkstemp writes the chosen name over the X characters, so the pattern is the real path from
  // here on.
  int outputFd = mkstemp(outputPattern.data());
  if (outputFd < 0) throw std::runtime_error("mkstemp " + outputPattern);
  run.outputPath = outputPattern;
  std::string errorsPattern = TemporaryRoot() + "/znu-headless-err-XXXXXX";
  int errorsFd = mkstemp(errorsPattern.data());
  if (errorsFd < 0) {
    close(outputFd);
    unlink(outputPattern.c_str());
    throw std::runtime_error("mkstemp " + errorsPattern);
  }
  run.errorsPath = errorsPattern;
  int keys[2];
  // Close-on-exec matters for the write end: a program started by exec that inherited it would
  // hold its own input open and never see the end of the keys. The copy dup2 puts on standard
  // input does not carry the flag.
  if (pipe2(keys, O_CLOEXEC) != 0) {
    close(outputFd);
    close(errorsFd);
    unlink(outputPattern.c_str());
    unlink(errorsPattern.c_str());
    throw std::runtime_error("pipe for the keys");
  }

  // Another user runs a copy it can reach when the binary is out of its reach (the program run
  // in this process needs none).
  std::vector<std::string> words{options.userId >= 0 && options.entry == nullptr
                                     ? ReachableByAnyUser(options.binary)
                                     : options.binary};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  // These pointers lead into the strings of words, which must not change from here on. The list is
  // built before the fork so that the child need not allocate; its closing null is left out of the
  // argument count.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    BecomeProgram(options, keys[0], outputFd, errorsFd, static_cast<int>(argv.size()) - 1,
                  argv.data());
  }
  close(keys[0]);
  close(errorsFd);
  if (pid < 0) {
    close(keys[1]);
    close(outputFd);
    unlink(outputPattern.c_str());
    unlink(errorsPattern.c_str());
    throw std::runtime_error("fork");
  }
  close(outputFd);
  run.pid = pid;
  run.started = std::chrono::steady_clock::now();
  // A few bytes fit the pipe whatever the child does; a child that is already gone is no error.
  signal(SIGPIPE, SIG_IGN);
  if (!options.keys.empty()) {
    ssize_t written = write(keys[1], options.keys.data(), options.keys.size());
    (void)written;
  }
  // The last write end in the parent: closing it makes the program read end of input after the
  // keys.
  close(keys[1]);
  return run;
}

bool HeadlessRunning(const HeadlessRun& run) {
  if (run.pid <= 0) return false;
  siginfo_t info{};
  info.si_pid = 0;
  // Look without reaping, so WaitHeadless still gets the status.
  if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  // With WNOHANG, waitid also succeeds when there is nothing to report and then leaves the process
  // id at zero, which means the program still runs.
  return info.si_pid == 0;
}

HeadlessEnd WaitHeadless(HeadlessRun& run, std::chrono::milliseconds timeout) {
  if (run.pid <= 0) return HeadlessEnd{};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int waitStatus = 0;
  while (true) {
    pid_t done = waitpid(run.pid, &waitStatus, WNOHANG);
    if (done == run.pid) return Reap(run, waitStatus);
    if (done < 0 && errno != EINTR) return HeadlessEnd{};
    // Checked after waitpid, so even a zero timeout collects a program that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A program that ends by itself between the last look and the kill still counts as timed out,
  // but keeps its own exit status.
  HeadlessEnd end = KillHeadless(run);
  end.timedOut = true;
  return end;
}

HeadlessEnd KillHeadless(HeadlessRun& run) {
  if (run.pid <= 0) return HeadlessEnd{};
  kill(run.pid, SIGKILL);
  int waitStatus = 0;
  // This wait has no deadline, since SIGKILL can be neither caught nor ignored; a signal that
  // interrupts it just starts it again.
  while (waitpid(run.pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  return Reap(run, waitStatus);
}

HeadlessEnd RunHeadless(const HeadlessOptions& options, std::chrono::milliseconds timeout) {
  HeadlessRun run = StartHeadless(options);
  return WaitHeadless(run, timeout);
}

std::string DescribeEnd(const HeadlessEnd& end) {
  std::string text;
  if (end.timedOut) text += "timed out, killed; ";
  if (end.exited) text += "exit status " + std::to_string(end.status);
  if (end.signal != 0) text += "signal " + std::to_string(end.signal);
  // Carriage returns and line feeds are spelled out as a backslash and a letter, which keeps the
  // message on one line.
  std::string shown;
  for (char c : end.output) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  return text + "; output \"" + shown + "\"";
}
