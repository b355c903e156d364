#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

bool DescriptorIsOpen(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

// Opens /dev/null on the lowest free descriptor, which is the closed one when those below it
// are open. Where /dev/null is missing, the root directory opened for reading serves: reading
// and writing it fail, as they should.
void FillDescriptor(int descriptor) {
  int flags = (descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  int opened = open("/dev/null", flags);
  if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
  if (opened < 0 || opened == descriptor) return;
  dup2(opened, descriptor);
  close(opened);
}

}  // namespace

void PrepareStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (!DescriptorIsOpen(descriptor)) FillDescriptor(descriptor);
  }
  signal(SIGPIPE, SIG_IGN);
  // A file size limit (ulimit -f) then ends a write as a full disk does, with a report, instead
  // of killing the process with the terminal still taken over.
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

FileError WriteAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FileErrorFromSystem(errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return FileError::None;
}

}  // namespace

FileError WriteStandardOutput(const char* bytes, std::size_t count) {
  return WriteAll(STDOUT_FILENO, bytes, count);
}

FileError WriteStandardError(const char* bytes, std::size_t count) {
  return WriteAll(STDERR_FILENO, bytes, count);
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

namespace {

// -1: not asked yet. A forked child forgets both: it is another process, and it may take on
// another user before it asks.
// Atomic: worker threads may ask too.
std::atomic<std::int64_t> KeptUserId{-1};
std::atomic<long> KeptProcessId{-1};

void ForgetProcessIdentity() {
  KeptUserId = -1;
  KeptProcessId = -1;
}

void ForgetProcessIdentityOnFork() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, ForgetProcessIdentity);
    return true;
  }();
  (void)registered;
}

}  // namespace

std::uint32_t RunnerUserId() {
  std::int64_t user = KeptUserId.load(std::memory_order_relaxed);
  if (user < 0) {
    ForgetProcessIdentityOnFork();
    user = geteuid();
    KeptUserId.store(user, std::memory_order_relaxed);
  }
  return static_cast<std::uint32_t>(user);
}

long ThisProcessId() {
  long process = KeptProcessId.load(std::memory_order_relaxed);
  if (process < 0) {
    ForgetProcessIdentityOnFork();
    process = static_cast<long>(getpid());
    KeptProcessId.store(process, std::memory_order_relaxed);
  }
  return process;
}

void ExitProcess(int status) {
  _exit(status);
}
