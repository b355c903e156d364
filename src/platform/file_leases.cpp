// The read leases of file_openers.h: taking one, asking whether it still holds, and looking in
// /proc/locks for another process's lease on a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/file_openers.h"
#include "platform/proc_text.h"
#include "platform/process.h"
#include "platform/system_calls.h"

namespace {

// A lease break is announced with SIGIO, which would end the process. The program never waits
// for the announcement: it asks whether its lease still holds before each block and before the
// replacement.
void IgnoreLeaseBreakSignal() {
  static const bool ignored = [] {
    signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// The whole of /proc/locks as it is now. Opened once and read from its start for each look:
// each reading from the start makes the text afresh, as a new opening's would.
std::string LocksNow() {
  static const int locks = FileCalls.open("/proc/locks", O_RDONLY | O_CLOEXEC, 0);
  std::string text;
  if (locks < 0) return text;
  char chunk[16384];
  for (;;) {
    const ssize_t got =
        FileCalls.pread(locks, chunk, sizeof chunk, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

FileError TakeReadLease(FileHandle handle) {
  IgnoreLeaseBreakSignal();
  if (FileCalls.fcntl(handle, F_SETLEASE, F_RDLCK) == 0) return FileError::None;
  switch (errno) {
    case EAGAIN:
      return FileError::Locked;
    case EACCES:
    case EPERM:
      return FileError::AccessDenied;
    default:
      return FileError::Other;
  }
}

bool ReadLeaseHeld(FileHandle handle) {
  // Once a break has begun, the answer is the lease it is to become: F_UNLCK.
  return FileCalls.fcntl(handle, F_GETLEASE, 0) == F_RDLCK;
}

bool LeaseHeldElsewhere(std::uint64_t device, std::uint64_t inode) {
  // "1: LEASE  ACTIVE    READ  1234 08:01:131090 0 EOF": the kind, the state, the type, the
  // holder and the file as major:minor:inode (hex, hex, decimal). Lines with "->" are requests
  // waiting for a lock, not locks held.
  std::istringstream locks(LocksNow());
  const long self = ThisProcessId();
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, state, type, where;
    long holder = 0;
    if (!(fields >> number >> kind >> state >> type >> holder >> where)) continue;
    if ((kind != "LEASE" && kind != "DELEG") || state == "BREAKER" || holder == self) continue;
    unsigned int majorNumber = 0, minorNumber = 0;
    unsigned long lockedInode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &majorNumber, &minorNumber, &lockedInode) != 3) {
      continue;
    }
    if (majorNumber == major(device) && minorNumber == minor(device) && lockedInode == inode) {
      return true;
    }
  }
  return false;
}

bool MayTakeLease(std::uint32_t owner) {
  return owner == geteuid() || MayLeaseAnotherUsersFile();
}

bool MayLeaseAnotherUsersFile() {
  // CAP_LEASE (28) among the effective capabilities: "CapEff:\t000001ffffffffff".
  const std::string status = ProcText("/proc/self/status");
  const std::size_t at = status.find("CapEff:");
  unsigned long long capabilities = 0;
  if (at == std::string::npos ||
      std::sscanf(status.c_str() + at, "CapEff: %llx", &capabilities) != 1) {
    return false;
  }
  constexpr int CapabilityLease = 28;
  return (capabilities >> CapabilityLease & 1) != 0;
}
