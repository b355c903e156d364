/*
 * Decides from the permission bits for others whether a program can be run where it lies, and
 * otherwise hands out a copy. The copies are kept in one table per process, keyed by the path as
 * given, so asking again gives the same copy.
 */
#include "support/reachable_binary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/temporary_directory.h"

namespace fs = std::filesystem;

namespace {

// The copies this process made, removed at its end by the process that made them (a forked
// child that exits normally leaves them to its parent).
class Copies {
 public:
  ~Copies() {
    if (getpid() != owner_) return;
    for (const auto& [binary, copy] : copies_) {
      RemoveDirectoryTree(fs::path(copy).parent_path().string());
    }
  }
  std::string Of(const std::string& binary) {
    // Held during the copying too, so that two threads asking for one binary do not make two
    // copies.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = copies_.find(binary);
    if (found != copies_.end()) return found->second;
    const std::string directory = MakeTemporaryDirectory("znu-program");
    const std::string copy = directory + "/" + fs::path(binary).filename().string();
    std::error_code error;
    fs::copy_file(binary, copy, error);
    // The temporary directory is made private to its owner (0700), so it has to be opened as well
    // as the file.
    if (error || chmod(copy.c_str(), 0755) != 0 || chmod(directory.c_str(), 0755) != 0) {
      RemoveDirectoryTree(directory);
      throw std::runtime_error("cannot copy " + binary + " for other users to run");
    }
    copies_.emplace(binary, copy);
    return copy;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> copies_;
  pid_t owner_ = getpid();
};

}  // namespace

bool OpenToEveryUser(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return false;
  struct stat status;
  if (stat(absolute.c_str(), &status) != 0 ||
      (status.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) {
    return false;
  }
  // For /a/b/program this checks /a/b, /a and then /, where it ends; the path must be absolute to
  // arrive there.
  for (fs::path directory = absolute.parent_path();; directory = directory.parent_path()) {
    if (stat(directory.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (directory == directory.root_path()) return true;
  }
}

std::string ReachableByAnyUser(const std::string& binary) {
  if (OpenToEveryUser(binary)) return binary;
  static Copies copies;
  return copies.Of(binary);
}
