// Temporary directories for tests, free of any test framework.
//
// Every test file lives under the temporary root: $TMPDIR when it is set and not empty, /tmp
// otherwise, whatever file system holds it (a disk, a tmpfs).
//
// TemporaryDirectory makes a fresh directory under that root and removes it with everything in it
// when it goes out of scope, so a test that stops early (a failed ASSERT, an exception) leaves
// nothing behind. Prefer it to the MakeTemporaryDirectory / RemoveDirectoryTree pair below,
// which only cleans up when the test reaches its RemoveDirectoryTree call.
#pragma once

#include <string>

// $TMPDIR without trailing slashes when it is set and not empty, else "/tmp".
std::string TemporaryRoot();

class TemporaryDirectory {
 public:
  // mkdtemp of <root>/<stem>-XXXXXX; throws std::runtime_error when it fails.
  explicit TemporaryDirectory(const std::string& stem = "znu-test");
  ~TemporaryDirectory();
  TemporaryDirectory(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// mkdtemp of <root>/<stem>-XXXXXX; throws std::runtime_error when it fails.
std::string MakeTemporaryDirectory(const std::string& stem);
// Removes the directory and everything in it. Directories inside are first made accessible to
// their owner (a test may have closed one); links are removed, never followed. An empty path
// does nothing.
void RemoveDirectoryTree(const std::string& directory);

// Makes a directory of this process's own, in memory (/dev/shm) where there is one, else under
// the temporary root, and makes it the current directory; it is removed when the process exits
// (std::atexit). For a fuzz target, whose runs work in the current directory: there a scratch
// file's sync costs nothing. Aborts when no directory can be made and entered.
void EnterProcessScratchDirectory();
