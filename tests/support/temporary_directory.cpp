/*
 * Makes uniquely named directories and takes whole trees down again: by hand, when a
 * TemporaryDirectory dies, or at process exit. An empty path means that nothing is owned. A move
 * leaves one behind, and RemoveDirectoryTree returns at once on it, so a moved-from object deletes
 * nothing.
 */
#include "support/temporary_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

std::string TemporaryRoot() {
  const char* variable = getenv("TMPDIR");
  std::string root = variable != nullptr ? variable : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root.empty() ? "/tmp" : root;
}

std::string MakeTemporaryDirectory(const std::string& stem) {
  std::string pattern = TemporaryRoot() + "/" + stem + "-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so afterwards the string holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  return pattern;
}

void RemoveDirectoryTree(const std::string& directory) {
  if (directory.empty()) return;
  std::error_code error;
  // Only real directories are opened up: chmod follows links, and a link may point anywhere.
  if (fs::symlink_status(directory, error).type() == fs::file_type::directory) {
    chmod(directory.c_str(), 0700);
    for (fs::recursive_directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
      if (entry->symlink_status(error).type() == fs::file_type::directory) {
        // This has to come before the increment, which is when the iterator descends: a directory
        // closed to its owner could not be listed.
        chmod(entry->path().c_str(), 0700);
      }
    }
  }
  fs::remove_all(directory, error);
}

TemporaryDirectory::TemporaryDirectory(const std::string& stem)
    : path_(MakeTemporaryDirectory(stem)) {}

TemporaryDirectory::~TemporaryDirectory() {
  RemoveDirectoryTree(path_);
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
  if (this != &other) {
    // The old tree goes first, since its path is about to be overwritten and nothing else would
    // remove it.
    RemoveDirectoryTree(path_);
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

namespace {

// Kept at namespace scope because a std::atexit handler takes no arguments.
std::string ProcessScratchDirectory;

void RemoveProcessScratchDirectory() {
  RemoveDirectoryTree(ProcessScratchDirectory);
}

}  // namespace

void EnterProcessScratchDirectory() {
  for (const std::string& base : {std::string("/dev/shm"), TemporaryRoot()}) {
    std::string pattern = base + "/znu-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    ProcessScratchDirectory = pattern;
    std::atexit(RemoveProcessScratchDirectory);
    if (chdir(pattern.c_str()) == 0) return;
  }
  std::abort();
}
