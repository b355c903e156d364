/*
 * Reads, writes and lists files for tests through standard streams and POSIX calls, and looks up
 * which pages of a file are cached. The two readers share one helper and differ in how they take a
 * file that does not open. The sorted listing is the system-order listing put through a sort, so
 * both leave out the same two entries.
 */
#include "support/files.h"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

// The whole stream in one piece (a copy through the stream buffer, not one character at a time:
// the tests read files of tens of megabytes).
std::string WholeStream(std::ifstream& in) {
  std::ostringstream bytes;
  // A stream that did not open is skipped and leaves the result empty, which is what ReadFileIfAny
  // hands back.
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return WholeStream(in);
}

std::string ReadFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return WholeStream(in);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a late failure such as a full disk shows in the
  // stream's state only after this.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> ListingOrder(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(directory.c_str())) {
    while (dirent* entry = readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
  }
  return names;
}

std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names = ListingOrder(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<bool> CachedPages(int fd, std::size_t pages) {
  std::vector<bool> cached(pages, false);
  // mmap refuses a length of zero, so no pages means no mapping.
  if (pages == 0) return cached;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, pages * page, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map the file to look at its cache");
  std::vector<unsigned char> resident(pages);
  const int status = mincore(map, pages * page, resident.data());
  // Unmapped before the status is looked at, so the throw below leaves no mapping behind.
  munmap(map, pages * page);
  if (status != 0) throw std::runtime_error("mincore failed");
  // Only the lowest bit of a mincore byte has a defined meaning.
  for (std::size_t i = 0; i < pages; ++i) cached[i] = (resident[i] & 1) != 0;
  return cached;
}
