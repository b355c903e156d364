#include "support/loop_mounted_disk.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/files.h"
#include "support/temporary_directory.h"

namespace {

// Runs a shell command with its output in the file; true when it exits with 0.
bool Run(const std::string& command, const std::string& output) {
  return std::system((command + " >'" + output + "' 2>&1 </dev/null").c_str()) == 0;
}

// The command's output without its last line end, for a reason to print.
std::string Said(const std::string& output) {
  std::string text = ReadFileIfAny(output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

LoopMountedDisk::LoopMountedDisk(int megabytes) {
  if (geteuid() != 0) {
    whyNot_ = "needs root to mount a file system of its own";
    return;
  }
  if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) {
    whyNot_ = "mkfs.ext4 (e2fsprogs) is not installed";
    return;
  }
  work_ = MakeTemporaryDirectory("znu-disk");
  const std::string image = work_ + "/disk.img", root = work_ + "/root", log = work_ + "/log";
  if (mkdir(root.c_str(), 0755) != 0) {
    whyNot_ = "cannot make the mount point " + root;
    return;
  }
  // No blocks kept back for root: the test sees the whole size.
  if (!Run("truncate -s " + std::to_string(megabytes) + "M '" + image +
               "' && mkfs.ext4 -q -F -m 0 '" + image + "'",
           log)) {
    whyNot_ = "mkfs.ext4 failed: " + Said(log);
    return;
  }
  if (!Run("mount -t ext4 -o loop '" + image + "' '" + root + "'", log)) {
    whyNot_ = "cannot loop-mount an ext4 image here: " + Said(log);
    return;
  }
  root_ = root;
}

LoopMountedDisk::~LoopMountedDisk() {
  if (!root_.empty()) {
    // A child that had a file open there may be gone only a moment ago.
    for (int attempt = 0; umount2(root_.c_str(), 0) != 0 && errno == EBUSY && attempt < 200;
         ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    umount2(root_.c_str(), MNT_DETACH);
  }
  RemoveDirectoryTree(work_);
}
