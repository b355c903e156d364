/*
 * Reads up to end of file instead of asking for the size first, since /proc files commonly report
 * size 0; an error midway keeps what was already read.
 */
#include "platform/proc_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

std::string ProcText(const std::string& path) {
  std::string text;
  const int fd = FileCalls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = FileCalls.read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  FileCalls.close(fd);
  return text;
}
