/*
 * Stacks an ext4 file system on an image file that itself lies on a loop-mounted XFS, so that the
 * state of the disk can be copied at any moment by sharing blocks. Cut clones the image while the
 * ext4 stays mounted, and RecoveredDisk mounts such a clone as a machine would after losing power.
 * Settle pushes pending writes down first when a test wants them in the image. The clones live on
 * the outer file system, so a RecoveredDisk must be gone before its PowerCutDisk.
 */
#include "support/power_cut_disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/disk_commands.h"
#include "support/temporary_directory.h"

namespace {

// Makes `copy` share every block of `image` (FICLONE, what cp --reflink=always does).
bool Clone(const std::string& image, const std::string& copy, std::string& why) {
  const int from = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool cloned = from >= 0 && to >= 0 && ioctl(to, FICLONE, from) == 0;
  // Read before the closes and the unlink, which may overwrite errno.
  if (!cloned) why = std::strerror(errno);
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  // The copy was created before the clone was tried, so a failure would otherwise leave an empty
  // file.
  if (!cloned) unlink(copy.c_str());
  return cloned;
}

}  // namespace

PowerCutDisk::PowerCutDisk(int megabytes) {
  if (geteuid() != 0) {
    whyNot_ = "needs root to mount file systems of its own";
    return;
  }
  for (const char* tool : {"mkfs.xfs", "mkfs.ext4", "losetup"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
      whyNot_ = std::string(tool) + " is not installed (xfsprogs, e2fsprogs, mount)";
      return;
    }
  }
  work_ = MakeTemporaryDirectory("znu-power");
  const std::string outerImage = work_ + "/outer.img", log = work_ + "/log";
  outer_ = work_ + "/outer";
  const std::string root = work_ + "/root";
  if (mkdir(outer_.c_str(), 0755) != 0 || mkdir(root.c_str(), 0755) != 0) {
    whyNot_ = "cannot make the mount points under " + work_;
    // The destructor takes a non-empty outer_ as mounted, so it is cleared on each failure up to
    // the mount.
    outer_.clear();
    return;
  }
  // Room for the disk's image and the blocks the cuts' copies keep once the disk overwrites
  // them (XFS needs 300 MB at least).
  const int outerMegabytes = std::max(512, 3 * megabytes);
  // A disk of 100 MB gets 512 MB here, one of 200 MB gets 600. truncate makes a sparse file, which
  // takes up space only as it is written.
  if (!RunCommandLogged("truncate -s " + std::to_string(outerMegabytes) + "M '" + outerImage +
                            "' && mkfs.xfs -q -f -m reflink=1 '" + outerImage + "'",
                        log)) {
    whyNot_ = "mkfs.xfs with reflinks failed: " + CommandOutput(log);
    outer_.clear();
    return;
  }
  if (!RunCommandLogged("mount -t xfs -o loop '" + outerImage + "' '" + outer_ + "'", log)) {
    whyNot_ = "cannot loop-mount an XFS image here: " + CommandOutput(log);
    outer_.clear();
    return;
  }
  image_ = outer_ + "/disk.img";
  // Its inode tables and journal written now, not by the kernel in the background while the
  // test works (lazy initialisation).
  if (!RunCommandLogged(
          "truncate -s " + std::to_string(megabytes) + "M '" + image_ +
              "' && mkfs.ext4 -q -F -m 0 -E lazy_itable_init=0,lazy_journal_init=0 '" + image_ +
              "'",
          log)) {
    whyNot_ = "mkfs.ext4 failed: " + CommandOutput(log);
    return;
  }
  std::string why;
  // A trial clone finds missing block sharing here, where it becomes a reason to skip, and not
  // later as an exception from Cut.
  if (!Clone(image_, outer_ + "/probe.img", why)) {
    whyNot_ = "the XFS file system cannot share blocks between files: " + why;
    return;
  }
  unlink((outer_ + "/probe.img").c_str());
  const std::string deviceFile = work_ + "/device";
  // Direct I/O makes the loop device bypass the page cache of the outer file system when it writes
  // the image. The command prints the device's name, so its output goes to a file of its own and
  // is read back below.
  if (!RunCommandLogged("losetup --direct-io=on --find --show '" + image_ + "'", deviceFile)) {
    whyNot_ = "cannot attach a loop device with direct I/O: " + CommandOutput(deviceFile);
    return;
  }
  device_ = CommandOutput(deviceFile);
  if (!RunCommandLogged("mount -t ext4 '" + device_ + "' '" + root + "'", log)) {
    whyNot_ = "cannot mount the ext4 file system: " + CommandOutput(log);
    return;
  }
  root_ = root;
}

PowerCutDisk::~PowerCutDisk() {
  const std::string log = work_ + "/log";
  // Taken down from the inside out: the ext4 holds the loop device, the device holds the image on
  // the XFS, and the XFS has its own image and mount point in work_.
  if (!root_.empty()) UnmountWhenFree(root_);
  if (!device_.empty()) RunCommandLogged("losetup -d '" + device_ + "'", log);
  if (!outer_.empty()) UnmountWhenFree(outer_);
  if (!work_.empty()) RemoveDirectoryTree(work_);
}

std::string PowerCutDisk::Cut() {
  // Counted up first, so the copies are cut1.img, cut2.img and so on, and no cut overwrites an
  // earlier one.
  const std::string copy = outer_ + "/cut" + std::to_string(++cuts_) + ".img";
  std::string why;
  if (!Clone(image_, copy, why)) throw std::runtime_error("cannot copy the disk's image: " + why);
  return copy;
}

void PowerCutDisk::Settle() const {
  const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // syncfs writes out the whole file system that the descriptor belongs to, so the top directory
  // is enough to reach every file.
  if (fd < 0 || syncfs(fd) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot sync the file system at " + root_);
  }
  close(fd);
}

RecoveredDisk::RecoveredDisk(const std::string& image) : image_(image) {
  const std::string root = image + ".root", log = image + ".log";
  if (mkdir(root.c_str(), 0755) != 0) {
    whyNot_ = "cannot make the mount point " + root;
    return;
  }
  // Mounting makes ext4 replay its journal into the copy, so the image changes and is no longer
  // the bare state of the cut.
  if (!RunCommandLogged("mount -t ext4 -o loop '" + image + "' '" + root + "'", log)) {
    whyNot_ = CommandOutput(log);
    rmdir(root.c_str());
    return;
  }
  unlink(log.c_str());
  root_ = root;
}

RecoveredDisk::~RecoveredDisk() {
  if (!root_.empty()) {
    UnmountWhenFree(root_);
    rmdir(root_.c_str());
  }
  unlink((image_ + ".log").c_str());
  // Deleting the copy gives the outer file system back the blocks that this copy alone still held.
  unlink(image_.c_str());
}
