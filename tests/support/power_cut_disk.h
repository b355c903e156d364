// A disk whose power a test can cut at any instant, and what a machine finds on it afterwards.
//
// The disk is an ext4 file system on a loop device. The loop device works with direct I/O on
// its backing image: a write the file system sends to the device is in the image's blocks when
// the device reports it done, not in a page cache between the two, so the image holds at every
// instant what the device holds. The image lies on an XFS file system of its own (itself a
// loop-mounted image under the temporary root) whose files can share blocks (reflinks). A cut
// clones the image as `cp --reflink=always` does: the copy holds every write the device
// completed before that instant and none after, while the disk goes on working. Mounting a copy
// replays its journal, as the next boot after a power cut would. Everything is unmounted,
// detached and removed when the disk goes out of scope. Free of any test framework.
#pragma once

#include <string>

class PowerCutDisk {
 public:
  // Makes the two file systems (the ext4 one of the given size) and mounts the ext4 one. When
  // that is not possible here (not root, no mkfs.xfs or mkfs.ext4, no loop device, no reflinks),
  // mounted() is false and whyNot() says why, for the test to skip with.
  explicit PowerCutDisk(int megabytes);
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  bool mounted() const { return !root_.empty(); }
  // The mounted ext4 file system's top directory.
  const std::string& path() const { return root_; }
  const std::string& whyNot() const { return whyNot_; }

  // Cuts the power now: the device's content at this instant, as an image file of its own
  // beside the disk's (removed with the disk). Throws std::runtime_error when it cannot.
  std::string Cut();
  // Makes every write of the mounted file system reach the device (syncfs): what a test put
  // there before the program under test starts is then on the disk.
  void Settle() const;

 private:
  std::string work_;    // holds the XFS image and both mount points
  std::string outer_;   // the XFS file system's mount point
  std::string image_;   // the ext4 image, on the XFS file system
  std::string device_;  // the loop device the ext4 file system is mounted from
  std::string root_;    // its mount point
  std::string whyNot_;
  int cuts_ = 0;
};

// A cut's image mounted as the machine would mount it after the power came back: its journal
// replayed. Unmounted when it goes out of scope; the image is removed then too.
class RecoveredDisk {
 public:
  explicit RecoveredDisk(const std::string& image);
  ~RecoveredDisk();
  RecoveredDisk(const RecoveredDisk&) = delete;
  RecoveredDisk& operator=(const RecoveredDisk&) = delete;

  bool mounted() const { return !root_.empty(); }
  const std::string& path() const { return root_; }
  // Why it could not be mounted (the mount command's words).
  const std::string& whyNot() const { return whyNot_; }

 private:
  std::string image_;
  std::string root_;
  std::string whyNot_;
};
