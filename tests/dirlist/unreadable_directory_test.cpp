// A directory whose reading fails part-way: a tiny FUSE file system, served from this process,
// lists two data files and then answers every further read of the directory with an I/O error,
// as a damaged disk would. The kernel passes that error to the program's directory reads. In
// its second form the directory reads end normally, every entry with its kind, but reading one
// entry's status fails with an I/O error, as a damaged inode does.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dirlist/matching_files.h"
#include "platform/dir_search.h"
#include "support/temporary_directory.h"

namespace {

struct ServedEntry {
  const char* name;
  unsigned char type;  // the kind the directory tells with the name
};

const ServedEntry FailingRead[] = {{"A.LGD", DT_REG}, {"B.LGD", DT_REG}};
const ServedEntry UnreadableEntry[] = {{"A.LGD", DT_REG}, {"C.LGD", DT_REG}, {"B.LGD", DT_REG}};

// Which of the two file systems is served.
bool ServeUnreadableEntry = false;

void Reply(int device, std::uint64_t unique, int error, const void* payload, std::size_t size) {
  std::vector<char> message(sizeof(fuse_out_header) + size);
  fuse_out_header header{};
  header.len = static_cast<std::uint32_t>(message.size());
  header.error = -error;
  header.unique = unique;
  std::memcpy(message.data(), &header, sizeof header);
  if (size > 0) std::memcpy(message.data() + sizeof header, payload, size);
  [[maybe_unused]] ssize_t written = write(device, message.data(), message.size());
}

// The root is a directory; every other node is an empty regular file of root's.
fuse_attr AttributesOf(std::uint64_t node) {
  fuse_attr attr{};
  attr.ino = node;
  attr.mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
  attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
  return attr;
}

void ReplyAttributes(int device, std::uint64_t unique, std::uint64_t node) {
  fuse_attr_out out{};
  out.attr = AttributesOf(node);
  Reply(device, unique, 0, &out, sizeof out);
}

// The node of a served name, numbered as the directory reading numbers it; 0 for none.
std::uint64_t NodeOfName(const char* name) {
  const auto& served =
      ServeUnreadableEntry
          ? std::vector<ServedEntry>(std::begin(UnreadableEntry), std::end(UnreadableEntry))
          : std::vector<ServedEntry>(std::begin(FailingRead), std::end(FailingRead));
  for (std::size_t i = 0; i < served.size(); ++i) {
    if (std::strcmp(served[i].name, name) == 0) return 2 + i;
  }
  return 0;
}

// A name's status: the unreadable entry's cannot be read; the others are regular files.
void ReplyLookup(int device, std::uint64_t unique, const char* name) {
  const std::uint64_t node = NodeOfName(name);
  if (node == 0) return Reply(device, unique, ENOENT, nullptr, 0);
  if (std::strcmp(name, "C.LGD") == 0) return Reply(device, unique, EIO, nullptr, 0);
  fuse_entry_out out{};
  out.nodeid = node;
  out.attr = AttributesOf(node);
  Reply(device, unique, 0, &out, sizeof out);
}

// The first read of an open directory gets every name; every later one an I/O error, or, when
// an entry is the unreadable part, the end of the directory.
void ReplyReaddir(int device, std::uint64_t unique, const fuse_read_in& in) {
  if (in.offset != 0) {
    return Reply(device, unique, ServeUnreadableEntry ? 0 : EIO, nullptr, 0);
  }
  std::vector<char> entries;
  std::uint64_t offset = 0;
  const auto& served =
      ServeUnreadableEntry
          ? std::vector<ServedEntry>(std::begin(UnreadableEntry), std::end(UnreadableEntry))
          : std::vector<ServedEntry>(std::begin(FailingRead), std::end(FailingRead));
  for (const ServedEntry& served_entry : served) {
    const char* name = served_entry.name;
    const std::size_t length = std::strlen(name);
    std::vector<char> record(FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + length), 0);
    fuse_dirent entry{};
    entry.ino = 2 + offset;
    entry.off = ++offset;
    entry.namelen = static_cast<std::uint32_t>(length);
    entry.type = served_entry.type;
    std::memcpy(record.data(), &entry, FUSE_NAME_OFFSET);
    std::memcpy(record.data() + FUSE_NAME_OFFSET, name, length);
    entries.insert(entries.end(), record.begin(), record.end());
  }
  Reply(device, unique, 0, entries.data(), entries.size());
}

void Serve(int device) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = read(device, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
    fuse_in_header in;
    std::memcpy(&in, buffer.data(), sizeof in);
    const char* body = buffer.data() + sizeof in;
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_write = 4096;
        out.max_background = 1;
        out.congestion_threshold = 1;
        Reply(device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_GETATTR:
        ReplyAttributes(device, in.unique, in.nodeid);
        break;
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        out.fh = 1;
        Reply(device, in.unique, 0, &out, sizeof out);
        break;
      }
      case FUSE_READDIR: {
        fuse_read_in read_in;
        std::memcpy(&read_in, body, sizeof read_in);
        ReplyReaddir(device, in.unique, read_in);
        break;
      }
      case FUSE_RELEASEDIR:
        Reply(device, in.unique, 0, nullptr, 0);
        break;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        break;  // no answer expected
      case FUSE_LOOKUP:
        ReplyLookup(device, in.unique, body);
        break;
      default:
        Reply(device, in.unique, ENOSYS, nullptr, 0);
        break;
    }
  }
}

int OuterHandlerCalls = 0;
int OuterHandlerError = 0;
void OuterHandler(int errorNumber) {
  ++OuterHandlerCalls;
  OuterHandlerError = errorNumber;
}

class FailingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServeUnreadableEntry = false;
    Mount();
  }
  void Mount() {
    mountPoint_ = MakeTemporaryDirectory("znu-faildir");
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) GTEST_SKIP() << "no /dev/fuse: " << std::strerror(errno);
    const std::string options =
        "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("znufail", mountPoint_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a FUSE file system (needs root): " << std::strerror(errno);
    }
    mounted_ = true;
    server_ = std::thread(Serve, device_);
  }
  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
    if (device_ >= 0) close(device_);
    if (server_.joinable()) server_.join();
    rmdir(mountPoint_.c_str());
  }

  std::string mountPoint_;
  int device_ = -1;
  bool mounted_ = false;
  std::thread server_;
};

TEST_F(FailingDirectoryTest, PlatformReportsTheReadErrorAfterTheEntries) {
  const DeviceErrorHandler before = SetDeviceErrorHandler(OuterHandler);
  OuterHandlerCalls = 0;
  ASSERT_EQ(OpenDirSearch(mountPoint_), DirSearchStatus::Found);
  std::vector<std::string> seen;
  DirSearchEntry entry;
  DirSearchStatus status;
  while ((status = ReadDirSearch(entry)) == DirSearchStatus::Found) {
    ASSERT_EQ(ReadDirSearchStatus(entry), DirSearchStatus::Found);
    if (entry.regularFile) seen.push_back(entry.name);
  }
  CloseDirSearch();
  SetDeviceErrorHandler(before);
  EXPECT_EQ(seen, (std::vector<std::string>{"A.LGD", "B.LGD"}));
  EXPECT_EQ(status, DirSearchStatus::DeviceError);
  EXPECT_EQ(OuterHandlerCalls, 1);
  EXPECT_EQ(OuterHandlerError, EIO);
}

// The listing ends with a device error and the two names it found before it. The handler in
// place before is not reached (no prompt) and is put back.
TEST_F(FailingDirectoryTest, ListingEndsWithTheDeviceError) {
  const DeviceErrorHandler before = SetDeviceErrorHandler(OuterHandler);
  OuterHandlerCalls = 0;
  std::vector<MatchingFile> files;
  EXPECT_EQ(ReadMatchingNames(mountPoint_ + "/*.LGD", files), ListingEnd::DeviceError);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "A.LGD");
  EXPECT_EQ(files[1].name, "B.LGD");
  EXPECT_EQ(OuterHandlerCalls, 0);
  EXPECT_EQ(SetDeviceErrorHandler(before), OuterHandler);
}

class UnreadableEntryTest : public FailingDirectoryTest {
 protected:
  void SetUp() override {
    ServeUnreadableEntry = true;
    Mount();
  }
};

// An entry whose status cannot be read is a device error too, not an entry to pass over: the
// listing says it is not whole, although the directory itself was read to its end and told the
// entry's kind. (Found only when its turn came, the run would have converted the files before
// it.)
TEST_F(UnreadableEntryTest, ListingEndsWithTheDeviceError) {
  std::vector<MatchingFile> files;
  EXPECT_EQ(ReadMatchingNames(mountPoint_ + "/*.LGD", files), ListingEnd::DeviceError);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "A.LGD");

  // An entry the pattern does not match is no concern of the listing: its status is not read.
  files.clear();
  EXPECT_EQ(ReadMatchingNames(mountPoint_ + "/?.LG?", files), ListingEnd::DeviceError);
  files.clear();
  EXPECT_EQ(ReadMatchingNames(mountPoint_ + "/B.*", files), ListingEnd::Complete);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "B.LGD");
}

}  // namespace
