// A small ext4 file system of the test's own, for tests that need what a disk file system does
// and a tmpfs does not (clean pages that leave the cache when dropped, space reserved beyond the
// file size limit): an image file under the temporary root, made with mkfs.ext4 and mounted
// through a loop device, so the test gets the same disk whatever file system holds TMPDIR.
// It is unmounted and removed when it goes out of scope.
#pragma once

#include <string>

class LoopMountedDisk {
 public:
  // Makes and mounts a file system of the given size. When that is not possible here (not
  // root, no mkfs.ext4, no loop device or ext4 driver), mounted() is false and whyNot() says
  // why, for the test to skip with.
  explicit LoopMountedDisk(int megabytes);
  ~LoopMountedDisk();
  LoopMountedDisk(const LoopMountedDisk&) = delete;
  LoopMountedDisk& operator=(const LoopMountedDisk&) = delete;

  bool mounted() const { return !root_.empty(); }
  // The mounted file system's top directory (empty when none is mounted).
  const std::string& path() const { return root_; }
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::string work_;  // holds the image and the mount point
  std::string root_;
  std::string whyNot_;
};
