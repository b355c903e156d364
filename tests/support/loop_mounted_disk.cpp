/*
 * Builds an ext4 image in a temporary directory and loop-mounts it, giving up at the first step
 * that fails and keeping the reason as text. The destructor undoes what was reached.
 */
#include "support/loop_mounted_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/disk_commands.h"
#include "support/temporary_directory.h"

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
  if (!RunCommandLogged("truncate -s " + std::to_string(megabytes) + "M '" + image +
                            "' && mkfs.ext4 -q -F -m 0 '" + image + "'",
                        log)) {
    whyNot_ = "mkfs.ext4 failed: " + CommandOutput(log);
    return;
  }
  if (!RunCommandLogged("mount -t ext4 -o loop '" + image + "' '" + root + "'", log)) {
    whyNot_ = "cannot loop-mount an ext4 image here: " + CommandOutput(log);
    return;
  }
  // Set last, so a non-empty root_ means the mount succeeded; mounted() and the destructor rely on
  // that.
  root_ = root;
}

LoopMountedDisk::~LoopMountedDisk() {
  // The mount point lies inside work_, so it is unmounted before the tree is removed.
  if (!root_.empty()) UnmountWhenFree(root_);
  RemoveDirectoryTree(work_);
}
