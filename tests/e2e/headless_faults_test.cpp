// Faults of the file system during a run: each ends the run with its numbered report and exit
// status, loses nothing, and leaves the files converted before it converted. Entries that are
// no data files are passed over; the scratch file name never leads anywhere else.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "converter/convert_file.h"
#include "support/extended_attributes.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/report_pattern.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"
#include "support/wrapped_lines.h"

namespace {

const std::string ScratchName = ScratchFileName;

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class HeadlessFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    random_.seed(TestSeed());
    directory_ = MakeTemporaryDirectory("znu-faults");
  }

  void TearDown() override {
    for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
      umount2(mount->c_str(), MNT_DETACH);
    }
    for (const std::string& extra : extraDirectories_) RemoveDirectoryTree(extra);
    RemoveDirectoryTree(directory_);
  }

  // A fresh directory to mount something on; removed in teardown.
  std::string MountPoint() {
    std::string point = MakeTemporaryDirectory("znu-mount");
    extraDirectories_.push_back(point);
    return point;
  }

  bool Mount(const char* source, const std::string& target, const char* type, unsigned long flags,
             const char* data) {
    if (mount(source, target.c_str(), type, flags, data) != 0) return false;
    mounts_.push_back(target);
    return true;
  }

  // Data files named in the listing order of the directory: the first name gets the first
  // length. Returns the names in that order.
  std::vector<std::string> MakeDataFiles(const std::string& directory,
                                         const std::vector<std::size_t>& lengths) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      std::string name = "D" + std::to_string(i) + ".LGD";
      WriteFileBytes(directory + "/" + name, "");
    }
    names = ListingOrder(directory);
    for (std::size_t i = 0; i < names.size(); ++i) {
      old_[names[i]] = RandomOldLayoutBytes(lengths[i], random_);
      WriteFileBytes(directory + "/" + names[i], old_[names[i]]);
    }
    return names;
  }

  void ExpectConverted(const std::string& directory, const std::string& name) {
    EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == ReferenceConversion(old_[name]))
        << name << " is not converted";
  }

  void ExpectUnchanged(const std::string& directory, const std::string& name) {
    EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == old_[name]) << name << " has changed";
  }

  std::mt19937 random_;
  std::string directory_;
  std::vector<std::string> mounts_;
  std::vector<std::string> extraDirectories_;
  std::map<std::string, std::string> old_;
};

// The scratch write meets a full disk, either a small file system or a file-size limit (with
// SIGXFSZ in its default action, as a shell leaves it): 61 and its report, the data file
// unchanged, the file before it converted, no scratch file left.
TEST_F(HeadlessFaultsTest, FullDiskDuringTheScratchWriteEndsWith61) {
  struct Case {
    const char* how;
    bool smallFileSystem;
  };
  for (Case fault : {Case{"small tmpfs", true}, Case{"file size limit", false}}) {
    SCOPED_TRACE(fault.how);
    std::string directory = directory_;
    HeadlessOptions options;
    if (fault.smallFileSystem) {
      if (geteuid() != 0) {
        std::printf("not root: no tmpfs case\n");
        continue;
      }
      directory = MountPoint();
      ASSERT_TRUE(Mount("tmpfs", directory, "tmpfs", 0, "size=1400k,mode=0755")) << "mount tmpfs";
      options = ProgramIn(directory);
    } else {
      directory = MakeTemporaryDirectory("znu-limit");
      extraDirectories_.push_back(directory);
      options = ProgramIn(directory);
      options.fileSizeLimit = 600 * 1024;
    }
    old_.clear();
    // The second file's conversion (about 980 KiB) fits neither limit; the first one does.
    std::vector<std::string> names = MakeDataFiles(directory, {117 * 100, 117 * 6000});
    HeadlessEnd end = RunHeadless(options);
    EXPECT_TRUE(end.exited && end.status == 61) << DescribeEnd(end);
    EXPECT_TRUE(IsReportOf(end.output, 61)) << DescribeEnd(end);
    ExpectConverted(directory, names[0]);
    ExpectUnchanged(directory, names[1]);
    EXPECT_EQ(DirectoryNames(directory), Sorted(names)) << "no scratch file left";
  }
}

// A data file without any write permission bit is read-only to the program, also to root:
// it cannot be replaced, so it is refused before its conversion starts.
TEST_F(HeadlessFaultsTest, ReadOnlyDataFileEndsWith75Unchanged) {
  std::vector<std::string> names = MakeDataFiles(directory_, {117 * 40 + 70, 117 * 25});
  ASSERT_EQ(chmod((directory_ + "/" + names[1]).c_str(), 0444), 0);
  HeadlessEnd end = RunHeadless(ProgramIn(directory_));
  EXPECT_TRUE(end.exited && end.status == 75) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
  ExpectConverted(directory_, names[0]);
  ExpectUnchanged(directory_, names[1]);
  EXPECT_EQ(DirectoryNames(directory_), Sorted({names[0], names[1]})) << "no scratch file";
  struct stat info {};
  ASSERT_EQ(stat((directory_ + "/" + names[1]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

// A data file whose name no other file can take, whatever its permissions (immutable,
// append-only, a file mounted over the name), is refused with 75 before a byte is written: no
// scratch file, the file unchanged, the file before it converted. The check says so first.
TEST_F(HeadlessFaultsTest, AFileFixedInPlaceEndsWith75BeforeAnyWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for file flags and mounts";
  const struct {
    const char* what;
    int flag;  // FS_IOC_SETFLAGS flag, or 0 for a mount point
  } cases[] = {
      {"immutable", FS_IMMUTABLE_FL},
      {"append-only", FS_APPEND_FL},
      {"mount point", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveDirectoryTree(directory_);
    directory_ = MakeTemporaryDirectory("znu-faults");
    old_.clear();
    std::vector<std::string> names = MakeDataFiles(directory_, {117 * 30, 117 * 12 + 60});
    const std::string fixed = directory_ + "/" + names[1];
    const std::string mounted = directory_ + ".mounted";
    auto setFlags = [&](int flags) {
      int fd = open(fixed.c_str(), O_RDONLY);
      bool done = fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      if (fd >= 0) close(fd);
      return done;
    };
    if (c.flag != 0) {
      if (!setFlags(c.flag)) GTEST_SKIP() << "no file flags here: " << strerror(errno);
    } else {
      WriteFileBytes(mounted, old_[names[1]]);
      ASSERT_TRUE(Mount(mounted.c_str(), fixed, nullptr, MS_BIND, nullptr));
    }
    HeadlessOptions check = ProgramIn(directory_);
    check.keys.clear();
    check.arguments = {"--check"};
    HeadlessEnd checked = RunHeadless(check);
    EXPECT_TRUE(checked.exited && checked.status == 75) << DescribeEnd(checked);
    EXPECT_NE(checked.output.find("immutable, append-only or a mount point"), std::string::npos)
        << DescribeEnd(checked);

    HeadlessEnd end = RunHeadless(ProgramIn(directory_));
    EXPECT_TRUE(end.exited && end.status == 75) << DescribeEnd(end);
    EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
    // Standard error says what holds the file, not that it is read-only, in lines that fit
    // 80 columns.
    ExpectLinesFit80Columns(end.errors);
    EXPECT_EQ(JoinedLines(end.errors), "znupdat: " + names[1] +
                                           ": the file is immutable, append-only or a mount "
                                           "point (error 75)\n");
    ExpectConverted(directory_, names[0]);
    ExpectUnchanged(directory_, names[1]);
    EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file was made";
    if (c.flag != 0) {
      EXPECT_TRUE(setFlags(0));
    } else {
      EXPECT_EQ(umount(fixed.c_str()), 0);
      mounts_.pop_back();
      unlink(mounted.c_str());
    }
  }
}

// Where the scratch file cannot be created nothing changes: a read-only mount gives the
// number of a write-protected medium (70), a directory the user may not write in that of
// refused access (75). The check says so first, with the same number, and updates nothing.
TEST_F(HeadlessFaultsTest, ScratchFileThatCannotBeCreatedChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a bind mount and for changing user";
  std::vector<std::string> names = MakeDataFiles(directory_, {117 * 30, 117 * 12 + 90});

  std::string readOnly = MountPoint();
  ASSERT_TRUE(Mount(directory_.c_str(), readOnly, nullptr, MS_BIND, nullptr));
  ASSERT_TRUE(Mount(nullptr, readOnly, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
  auto expectCheckStops = [](HeadlessOptions options, int runError, const char* words) {
    options.arguments = {"--check"};
    HeadlessEnd checked = RunHeadless(options);
    EXPECT_TRUE(checked.exited && checked.status == runError) << DescribeEnd(checked);
    EXPECT_NE(JoinedLines(checked.output)
                  .find("old format, directory not writable (" + std::string(words) +
                        "): a run stops here (error " + std::to_string(runError) + ")"),
              std::string::npos)
        << checked.output;
    EXPECT_EQ(checked.output.find("a run updates"), std::string::npos) << checked.output;
  };
  expectCheckStops(ProgramIn(readOnly), 70, "read-only file system");
  HeadlessEnd end = RunHeadless(ProgramIn(readOnly));
  EXPECT_TRUE(end.exited && end.status == 70) << "read-only mount: " << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 70)) << DescribeEnd(end);
  // Its last line, the longest cause there is, broken at a word to fit 80 columns.
  ExpectLinesFit80Columns(end.errors);
  EXPECT_NE(end.errors.find("\n  "), std::string::npos) << end.errors;
  EXPECT_NE(JoinedLines(end.errors)
                .find(": the file was changed by another program, another "
                      "run works here, or the disk is read-only (error 70)\n"),
            std::string::npos)
      << end.errors;
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
  for (const std::string& name : names) ExpectUnchanged(directory_, name);

  // The data files belong to the user, the directory does not and is closed to writing.
  ASSERT_EQ(chmod(directory_.c_str(), 0555), 0);
  for (const std::string& name : names) {
    ASSERT_EQ(chown((directory_ + "/" + name).c_str(), NobodyUserId(), NobodyGroupId()), 0);
  }
  HeadlessOptions asNobody = ProgramIn(directory_);
  asNobody.userId = NobodyUserId();
  asNobody.groupId = NobodyGroupId();
  expectCheckStops(asNobody, 75, "access denied");
  end = RunHeadless(asNobody);
  EXPECT_TRUE(end.exited && end.status == 75) << "closed directory: " << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
  for (const std::string& name : names) ExpectUnchanged(directory_, name);
  chmod(directory_.c_str(), 0700);
}

// A data file of the user's own that the user may not read at all: 75, the file untouched, the
// one before converted. (Another user's unreadable file is left alone: shared_files_test.)
// Root reads every file, so the program runs as nobody.
TEST_F(HeadlessFaultsTest, UnreadableDataFileEndsWith75Unchanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  std::vector<std::string> names = MakeDataFiles(directory_, {117 * 20, 117 * 9});
  ASSERT_EQ(chown(directory_.c_str(), NobodyUserId(), NobodyGroupId()), 0);
  for (const std::string& name : names) {
    ASSERT_EQ(chown((directory_ + "/" + name).c_str(), NobodyUserId(), NobodyGroupId()), 0);
  }
  ASSERT_EQ(chmod((directory_ + "/" + names[1]).c_str(), 0), 0);  // the user's own, no access
  HeadlessOptions asNobody = ProgramIn(directory_);
  asNobody.userId = NobodyUserId();
  asNobody.groupId = NobodyGroupId();
  HeadlessEnd end = RunHeadless(asNobody);
  EXPECT_TRUE(end.exited && end.status == 75) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
  ExpectConverted(directory_, names[0]);
  ExpectUnchanged(directory_, names[1]);
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
}

// A data file removed while the one before it is converted does not come back as a new empty
// file: the run ends with the report for a missing file (53), the earlier file converted. The
// first file is large enough that its conversion is seen under way even where syncing costs
// nothing (a tmpfs).
TEST_F(HeadlessFaultsTest, DataFileRemovedAfterTheListingIsNotRecreated) {
  std::vector<std::string> names = MakeDataFiles(directory_, {64u << 20, 117 * 10, 117 * 4});
  HeadlessRun run = StartHeadless(ProgramIn(directory_));
  bool removed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!removed && std::chrono::steady_clock::now() < deadline && HeadlessRunning(run)) {
    if (FileExists(directory_ + "/" + ScratchName)) {
      removed = unlink((directory_ + "/" + names[1]).c_str()) == 0;
    }
  }
  ASSERT_TRUE(removed) << "the first conversion was never seen";
  HeadlessEnd end = WaitHeadless(run, std::chrono::seconds(20));
  EXPECT_TRUE(end.exited && end.status == 53) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 53)) << DescribeEnd(end);
  ExpectConverted(directory_, names[0]);
  ExpectUnchanged(directory_, names[2]);
  EXPECT_EQ(DirectoryNames(directory_), Sorted({names[0], names[2]}));
}

// A scratch-file name that is a symbolic link leads nowhere: the file it points to keeps its
// bytes, the data file is converted, and the link stays, in any letter case.
TEST_F(HeadlessFaultsTest, ScratchNameAsSymbolicLinkLeavesItsTargetAlone) {
  std::string outside = MakeTemporaryDirectory("znu-outside");
  extraDirectories_.push_back(outside);
  const std::string precious = outside + "/PRECIOUS.DAT";
  const std::string preciousBytes = "years of entries\n";
  for (const std::string& linkName :
       {ScratchName, std::string("vuz.tmp"), std::string("Vuz.Tmp")}) {
    SCOPED_TRACE(linkName);
    RemoveDirectoryTree(directory_);
    directory_ = MakeTemporaryDirectory("znu-faults");
    old_.clear();
    WriteFileBytes(precious, preciousBytes);
    std::vector<std::string> names = MakeDataFiles(directory_, {117 * 15 + 80});
    ASSERT_EQ(symlink(precious.c_str(), (directory_ + "/" + linkName).c_str()), 0);
    HeadlessEnd end = RunHeadless(ProgramIn(directory_));
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_EQ(ReadFileBytes(precious), preciousBytes);
    ExpectConverted(directory_, names[0]);
    names.push_back(linkName);
    EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
  }
}

// A file of the user's own under the scratch name, longer than the new file, that no run is
// known to have left: the run converts under the next name, none of it carries over, and it
// stays as it was.
TEST_F(HeadlessFaultsTest, LeftoverLongerScratchFileLeavesNothingInTheResult) {
  std::vector<std::string> names = MakeDataFiles(directory_, {117 * 3 + 20, 117 * 2 + 100});
  const std::string leftover(1 << 20, 'L');
  WriteFileBytes(directory_ + "/" + ScratchName, leftover);
  HeadlessEnd end = RunHeadless(ProgramIn(directory_));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  for (const std::string& name : names) ExpectConverted(directory_, name);
  EXPECT_TRUE(ReadFileBytes(directory_ + "/" + ScratchName) == leftover);
  names.push_back(ScratchName);
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
}

}  // namespace

namespace {

// A data file whose conversion would pass the 4 GiB position limit (a sparse 5 GiB file) is
// refused with 63 before anything is written: the scratch file has no content and no space.
TEST_F(HeadlessFaultsTest, AFileTooLargeToConvertIsRefusedBeforeAnyWrite) {
  const std::string path = directory_ + "/HUGE.LGD";
  const std::string start = RandomOldLayoutBytes(117 * 100, random_);
  WriteFileBytes(path, start);
  const off_t size = off_t{5} << 30;
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  HeadlessEnd end = RunHeadless(ProgramIn(directory_), std::chrono::seconds(60));
  EXPECT_TRUE(end.exited && end.status == 63) << DescribeEnd(end);
  EXPECT_TRUE(IsReportOf(end.output, 63)) << DescribeEnd(end);
  struct stat after {
  }, scratch{};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, size);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
  std::ifstream in(path, std::ios::binary);
  std::string head(start.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_TRUE(head == start) << "the data file is unchanged";
  if (stat((directory_ + "/" + ScratchName).c_str(), &scratch) == 0) {
    EXPECT_EQ(scratch.st_size, 0);
    EXPECT_EQ(scratch.st_blocks, 0) << "no space was reserved";
  }
}

}  // namespace

namespace {

// Run by a user who shares a data file's group but does not own it: no file this user makes
// can have that owner, so the file is left alone before anything is written and the run goes
// on to the next file. Run by its owner who is not in its group: the new file could not keep
// that group, so the run ends there with 75. Either way the file stays exactly as it is and no
// scratch file is left; the file before it is converted.
TEST_F(HeadlessFaultsTest, AFileWhoseOwnerOrGroupCannotBeKeptIsLeftAloneOrEndsWith75) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
  const uid_t nobody = NobodyUserId();
  const gid_t nogroup = NobodyGroupId();
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    int status;
  } cases[] = {
      {"group member, not the owner", 0, nogroup, 1},
      {"owner, not in the group", nobody, 0, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveDirectoryTree(directory_);
    directory_ = MakeTemporaryDirectory("znu-faults");
    old_.clear();
    ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
    std::vector<std::string> names = MakeDataFiles(directory_, {117 * 20, 117 * 9 + 70, 117 * 4});
    const std::string shared = directory_ + "/" + names[1];
    for (std::size_t i : {0, 2}) {
      ASSERT_EQ(chown((directory_ + "/" + names[i]).c_str(), nobody, nogroup), 0);
    }
    ASSERT_EQ(chown(shared.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0660), 0);
    HeadlessOptions asNobody = ProgramIn(directory_);
    asNobody.userId = static_cast<int>(nobody);
    asNobody.groupId = static_cast<int>(nogroup);
    HeadlessEnd end = RunHeadless(asNobody);
    EXPECT_TRUE(end.exited && end.status == c.status) << DescribeEnd(end);
    ExpectConverted(directory_, names[0]);
    ExpectUnchanged(directory_, names[1]);
    if (c.status == 1) {  // left alone, the run went on
      ExpectConverted(directory_, names[2]);
    } else {
      EXPECT_TRUE(IsReportOf(end.output, 75)) << DescribeEnd(end);
      ExpectUnchanged(directory_, names[2]);
    }
    struct stat info {};
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    EXPECT_EQ(DirectoryNames(directory_), Sorted(names)) << "no scratch file left";
  }
}

// A data file shared through an ACL with one more user, and carrying a user attribute, comes
// back converted with both exactly as they were.
TEST_F(HeadlessFaultsTest, AclAndExtendedAttributesComeWithTheConvertedFile) {
  std::vector<std::string> names = MakeDataFiles(directory_, {117 * 30 + 80});
  const std::string path = directory_ + "/" + names[0];
  const std::string acl = PosixAccessAcl(static_cast<std::uint32_t>(NobodyUserId()), 6);
  if (setxattr(path.c_str(), "user.station", "north hut", 9, 0) != 0 ||
      setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes or ACLs: " << strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  HeadlessEnd end = RunHeadless(ProgramIn(directory_));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  ExpectConverted(directory_, names[0]);
  EXPECT_EQ(ExtendedAttribute(path, "user.station"), "north hut");
  EXPECT_EQ(ExtendedAttribute(path, "system.posix_acl_access"), acl);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(DirectoryNames(directory_), Sorted(names));
}

}  // namespace
