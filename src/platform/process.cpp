#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

FileError WriteStandardOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FileErrorFromSystem(errno);
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return FileError::None;
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}
bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

void ExitProcess(int status) {
  _exit(status);
}
