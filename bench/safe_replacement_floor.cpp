// The least a safe in-place conversion of data files can do, written apart from the program and
// sharing none of its code: for each file named, read its 117-byte records, write them as
// 164-byte records into a new file beside it (a large file by 4 threads, each a quarter of the
// records, starting the writeback of every 8 MiB it wrote), sync the new file, rename it over
// the old name and sync the directory. No checks, no watch, no lock, no screen: what is left
// when every guarantee but "the name holds the whole old file or the whole new one" is taken
// away. The bench scripts time the program against it.
//
//   safe_replacement_floor [NEW_BYTES]
//
// Converts every *.LGD entry of the current directory, listed once, in listing order; the
// directory is opened once and synced after each rename. The new file is NAME.floor, which must
// not exist. Every file is taken to be in the old layout; with NEW_BYTES, its first NEW_BYTES
// bytes are taken to be records in the new layout already, copied as they are (by 4 threads for
// a large part, as the records widened), and only the records after them are widened: a
// converted file to which old records were appended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t OldSize = 117;
constexpr std::size_t NewSize = 164;
constexpr std::size_t BlockRecords = 8192;
constexpr std::uint64_t WritebackBytes = 8 << 20;
constexpr std::uint64_t ThreadedFrom = 4 * BlockRecords;  // records; fewer go on one thread
constexpr int Threads = 4;

bool Fail(const std::string& what, const std::string& name) {
  std::fprintf(stderr, "safe_replacement_floor: %s %s: %s\n", what.c_str(), name.c_str(),
               std::strerror(errno));
  return false;
}

// The old record at `from` as a new one at `to`: its bytes, then the added fields blank.
void WidenRecord(const char* from, char* to) {
  std::memcpy(to, from, OldSize);
  std::memset(to + OldSize, ' ', NewSize - OldSize);
}

bool ReadWhole(int fd, char* buffer, std::size_t bytes, off_t at) {
  while (bytes > 0) {
    const ssize_t got = pread(fd, buffer, bytes, at);
    if (got <= 0) return false;
    buffer += got;
    bytes -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool WriteWhole(int fd, const char* buffer, std::size_t bytes, off_t at) {
  while (bytes > 0) {
    const ssize_t put = pwrite(fd, buffer, bytes, at);
    if (put <= 0) return false;
    buffer += put;
    bytes -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

// Old records [first, end) of `in` from byte `from` on, written widened into `out` from byte
// `to` on, a block at a time.
bool WidenRange(int in, int out, std::uint64_t from, std::uint64_t to, std::uint64_t first,
                std::uint64_t end) {
  const std::uint64_t most = std::min<std::uint64_t>(BlockRecords, end - first);
  std::vector<char> old(most * OldSize);
  std::vector<char> wide(most * NewSize);
  std::uint64_t unsent = to + first * NewSize;
  for (std::uint64_t at = first; at < end; at += BlockRecords) {
    const std::uint64_t count = std::min<std::uint64_t>(BlockRecords, end - at);
    if (!ReadWhole(in, old.data(), count * OldSize, static_cast<off_t>(from + at * OldSize))) {
      return false;
    }
    for (std::uint64_t r = 0; r < count; ++r) {
      WidenRecord(old.data() + r * OldSize, wide.data() + r * NewSize);
    }
    const std::uint64_t written = to + (at + count) * NewSize;
    if (!WriteWhole(out, wide.data(), count * NewSize, static_cast<off_t>(to + at * NewSize))) {
      return false;
    }
    if (written - unsent >= WritebackBytes) {
      sync_file_range(out, static_cast<off_t>(unsent), static_cast<off_t>(written - unsent),
                      SYNC_FILE_RANGE_WRITE);
      unsent = written;
    }
  }
  return true;
}

// Bytes [first, end) of `in` copied into `out` at the same place, a block at a time.
bool CopyRange(int in, int out, std::uint64_t first, std::uint64_t end) {
  std::vector<char> block(std::min<std::uint64_t>(BlockRecords * NewSize, end - first));
  std::uint64_t unsent = first;
  for (std::uint64_t at = first; at < end; at += block.size()) {
    const std::uint64_t count = std::min<std::uint64_t>(block.size(), end - at);
    if (!ReadWhole(in, block.data(), count, static_cast<off_t>(at)) ||
        !WriteWhole(out, block.data(), count, static_cast<off_t>(at))) {
      return false;
    }
    if (at + count - unsent >= WritebackBytes) {
      sync_file_range(out, static_cast<off_t>(unsent), static_cast<off_t>(at + count - unsent),
                      SYNC_FILE_RANGE_WRITE);
      unsent = at + count;
    }
  }
  return true;
}

// `work(first, end)` over [0, units) on one thread for fewer than `threadedFrom` units, else on
// 4 threads, each a quarter.
template <class Work>
bool Shared(std::uint64_t units, std::uint64_t threadedFrom, Work work) {
  if (units < threadedFrom) return work(0, units);
  std::vector<std::thread> workers;
  bool ok[Threads] = {};
  for (int t = 0; t < Threads; ++t) {
    const std::uint64_t first = units * t / Threads;
    const std::uint64_t end = units * (t + 1) / Threads;
    workers.emplace_back([&ok, &work, t, first, end] { ok[t] = work(first, end); });
  }
  for (std::thread& worker : workers) worker.join();
  return std::all_of(ok, ok + Threads, [](bool b) { return b; });
}

// The first newBytes bytes copied, the old records after them widened.
bool WidenAll(int in, int out, std::uint64_t newBytes, std::uint64_t records) {
  return Shared(newBytes, ThreadedFrom * NewSize,
                [&](std::uint64_t first, std::uint64_t end) {
                  return first == end || CopyRange(in, out, first, end);
                }) &&
         Shared(records, ThreadedFrom, [&](std::uint64_t first, std::uint64_t end) {
           return first == end || WidenRange(in, out, newBytes, newBytes, first, end);
         });
}

bool ReplaceOne(int directory, const std::string& name, std::uint64_t newBytes) {
  const int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("open", name);
  struct stat old {};
  if (fstat(in, &old) != 0) return Fail("fstat", name);
  const std::string scratch = name + ".floor";
  const int out =
      open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.st_mode & 07777);
  if (out < 0) return Fail("create", scratch);
  const std::uint64_t size = static_cast<std::uint64_t>(old.st_size);
  newBytes = std::min(newBytes, size);
  const std::uint64_t records = (size - newBytes) / OldSize;
  if (!WidenAll(in, out, newBytes, records)) return Fail("convert", name);
  if (fsync(out) != 0) return Fail("fsync", scratch);
  if (close(out) != 0) return Fail("close", scratch);
  if (rename(scratch.c_str(), name.c_str()) != 0) return Fail("rename", name);
  if (fsync(directory) != 0) return Fail("fsync of the directory for", name);
  close(in);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const std::uint64_t newBytes = argc == 2 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc > 2 || (argc == 2 && (end == argv[1] || *end != '\0' || newBytes % NewSize != 0))) {
    std::fprintf(stderr, "usage: %s [NEW_BYTES] (in the directory of the *.LGD files)\n", argv[0]);
    return 2;
  }
  DIR* listing = opendir(".");
  if (listing == nullptr) return Fail("list", "."), 1;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length > 4 && std::strcmp(entry->d_name + length - 4, ".LGD") == 0) {
      names.emplace_back(entry->d_name);
    }
  }
  const int directory = dirfd(listing);
  for (const std::string& name : names) {
    if (!ReplaceOne(directory, name, newBytes)) return 1;
  }
  closedir(listing);
  return 0;
}
