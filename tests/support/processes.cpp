/*
 * Answers questions about another process from its /proc files. The private helpers each take one
 * look, and the waiting functions repeat such a look every millisecond or two until it succeeds or
 * a steady-clock deadline passes. They test the condition before the deadline, so even a limit of
 * zero gets one look. A stopped process neither reads its input nor handles a SIGWINCH, which is
 * what lets the waits for keys and signals find them still there. Nothing here lets a stopped
 * process go on; that is left to the caller.
 */
#include "support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/files.h"

namespace {

// The state letter in a /proc stat file: the field after the command's closing parenthesis.
char StateIn(const std::string& statPath) {
  // The command name may itself hold blanks and parentheses, so the last ')' marks its end: in "42
  // (a) b) S 1" the letter two places after it is S. A file that is gone reads as empty text and
  // gives '?'.
  const std::string text = ReadFileIfAny(statPath);
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool AllThreadsStopped(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return false;
  bool stopped = true;
  int seen = 0;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    ++seen;
    const char state = StateIn(tasks + "/" + entry->d_name + "/stat");
    // 'T' is a stop by signal, 't' a stop by a tracer. A thread that ended since it was listed
    // gives '?' and counts as not stopped, so the caller looks again.
    if (state != 'T' && state != 't') stopped = false;
  }
  closedir(directory);
  return stopped && seen > 0;
}

// Whether the signal is pending for the process or one of its threads (the masks of
// /proc/<pid>/status: ShdPnd for the process, SigPnd for the main thread).
bool SignalPending(int pid, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
    // The mask is hexadecimal with signal n at bit n - 1: signal 28 is bit 27, so 0000000008000000
    // has it pending. The number must be at least 1, or the shift below would be negative.
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    if ((mask >> (signalNumber - 1) & 1) != 0) return true;
  }
  return false;
}

// The number of bytes waiting unread in the input of the terminal on the process's standard
// input; 0 when there is none or it cannot be told.
int UnreadTerminalInput(int pid) {
  const std::string input = "/proc/" + std::to_string(pid) + "/fd/0";
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_NONBLOCK
  // keeps the open from waiting when the input is a FIFO.
  const int fd = open(input.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  int waiting = 0;
  if (!isatty(fd) || ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
  close(fd);
  return waiting;
}

bool IsProgram(int pid) {
  // The kernel ends comm with a line feed, so the comparison includes one.
  return ReadFileIfAny("/proc/" + std::to_string(pid) + "/comm") == "znupdat\n";
}

}  // namespace

char ProcessState(int pid) {
  return StateIn("/proc/" + std::to_string(pid) + "/stat");
}

bool StopProcess(int pid, std::chrono::milliseconds limit) {
  // kill returns before the stop has taken hold in every thread, hence the polling below.
  if (kill(pid, SIGSTOP) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!AllThreadsStopped(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int ProgramPid(int pid) {
  if (IsProgram(pid)) return pid;
  const std::string self = std::to_string(pid);
  std::ifstream children("/proc/" + self + "/task/" + self + "/children");
  int child = 0;
  while (children >> child) {
    if (IsProgram(child)) return child;
  }
  return 0;
}

bool WaitForKeyReaching(int pid, int signalNumber, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Signal 0 must not get as far as SignalPending, which would shift by -1.
  while (!(signalNumber != 0 && SignalPending(pid, signalNumber)) &&
         UnreadTerminalInput(pid) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForSignalPending(int pid, int signalNumber, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!SignalPending(pid, signalNumber)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForLeaseBreaking(ino_t inode, std::chrono::milliseconds limit) {
  // A line such as "1: LEASE  BREAKING  READ  4242 00:2f:1234 0 EOF".
  const std::string file = ":" + std::to_string(inode);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::istringstream locks(ReadFileIfAny("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string number, kind, state, type, pid, device;
      fields >> number >> kind >> state >> type >> pid >> device;
      // The colon in front of the inode number keeps 234 from matching a line that ends in :1234.
      if (kind == "LEASE" && state == "BREAKING" && device.ends_with(file)) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
