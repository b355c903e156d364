// The order of the calls one replacement makes, recorded through the file operations' fault
// seam, for a data file last changed well before its file system's timestamp tick (so that no
// step runs twice because a time cannot tell): the scratch file's content reaches the disk
// before the names are exchanged, the directory after, and the data file's name holds a whole
// file, old or new, before and after every call. And a link planted in the scratch file's name
// between the program's look at the name and its create: the create refuses it and the run
// takes the next name, writing nothing through the link. Likewise a data file swapped for a
// link just before the program opens it: the opening does not follow the link.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "platform/system_calls.h"
#include "support/old_layout.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

// What the recording wrappers know, in the child that converts. The scratch file is the last
// file the run created; the data file is known by its inode.
struct Recording {
  std::mutex lock;
  std::string dataName;
  std::string old, converted;  // the data file's two whole contents
  ino_t dataInode = 0;
  timespec dataModified{};
  ino_t scratchInode = 0;
  std::string scratchPath;  // where the scratch file was created
};
Recording* Record = nullptr;

// One call, as a line on the child's standard output ("@ " and the call).
void Note(const std::string& call) {
  std::printf("@ %s\n", call.c_str());
  std::fflush(stdout);
}

// Which file a descriptor is: "scratch", "data", "directory" or "other".
std::string Which(int fd) {
  struct stat info {};
  if (SystemFileCalls.fstat(fd, &info) != 0) return "other";
  if (S_ISDIR(info.st_mode)) return "directory";
  if (Record->scratchInode != 0 && info.st_ino == Record->scratchInode) return "scratch";
  if (info.st_ino == Record->dataInode) return "data";
  return "other";
}

// The data file's name holds its complete old or its complete new content; else a line says
// when it did not. The data file itself is never opened here: an opening would break the
// run's lease on it. While the name holds it, its size and modification time tell that it
// is whole (no call writes it, which the recorded calls show); any other file under the name
// is read.
void CheckDataName(const char* when, const std::string& call) {
  struct stat info {};
  bool whole = false;
  if (SystemFileCalls.lstat(Record->dataName.c_str(), &info) == 0) {
    if (info.st_ino == Record->dataInode) {
      whole = info.st_size == static_cast<off_t>(Record->old.size()) &&
              info.st_mtim.tv_sec == Record->dataModified.tv_sec &&
              info.st_mtim.tv_nsec == Record->dataModified.tv_nsec;
    } else {
      const std::string now = ReadFileIfAny(Record->dataName);
      whole = now == Record->old || now == Record->converted;
    }
  }
  if (!whole) Note("BROKEN " + std::string(when) + " " + call);
}

// A call that may change what a name holds: the data name checked before and after it.
template <class Call>
auto Changing(const std::string& call, Call forward) {
  std::lock_guard<std::mutex> held(Record->lock);
  CheckDataName("before", call);
  auto result = forward();
  CheckDataName("after", call);
  Note(call + (result < 0 ? " failed" : ""));
  return result;
}

// Replaces the seam's entries by recording ones.
void RecordCalls() {
  FileCalls.open = [](const char* path, int flags, mode_t mode) {
    const int fd = SystemFileCalls.open(path, flags, mode);
    if ((flags & O_CREAT) != 0) {
      std::lock_guard<std::mutex> held(Record->lock);
      struct stat info {};
      if (fd >= 0 && SystemFileCalls.fstat(fd, &info) == 0 && std::string(path).ends_with(".TMP")) {
        Record->scratchInode = info.st_ino;
        Record->scratchPath = path;
      }
      Note(std::string("create ") + path + (fd < 0 ? " failed" : ""));
    }
    return fd;
  };
  FileCalls.pwrite = [](int fd, const void* bytes, size_t count, off_t at) {
    return Changing("write " + Which(fd),
                    [&] { return SystemFileCalls.pwrite(fd, bytes, count, at); });
  };
  FileCalls.ftruncate = [](int fd, off_t length) {
    return Changing("truncate " + Which(fd), [&] { return SystemFileCalls.ftruncate(fd, length); });
  };
  FileCalls.fallocate = [](int fd, int mode, off_t at, off_t length) {
    return Changing("reserve " + Which(fd),
                    [&] { return SystemFileCalls.fallocate(fd, mode, at, length); });
  };
  FileCalls.fsync = [](int fd) {
    return Changing("sync " + Which(fd), [&] { return SystemFileCalls.fsync(fd); });
  };
  FileCalls.rename = [](const char* from, const char* to) {
    return Changing(std::string("rename ") + from + " " + to,
                    [&] { return SystemFileCalls.rename(from, to); });
  };
  FileCalls.renameat2 = [](int fromDirectory, const char* from, int toDirectory, const char* to,
                           unsigned flags) {
    const char* kind = (flags & RENAME_EXCHANGE) != 0 ? "exchange " : "rename ";
    return Changing(std::string(kind) + from + " " + to, [&] {
      return SystemFileCalls.renameat2(fromDirectory, from, toDirectory, to, flags);
    });
  };
  FileCalls.unlink = [](const char* path) {
    return Changing(std::string("unlink ") + path, [&] { return SystemFileCalls.unlink(path); });
  };
}

// The recorded calls: the lines the child wrote that start with "@ ".
Names CallsIn(const std::string& output) {
  Names calls;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("@ ")) calls.push_back(line.substr(2));
  }
  return calls;
}

// The position of the first call that is `call` or starts with it and a blank, from `from` on;
// -1 when none.
long Find(const Names& calls, const std::string& call, long from = 0) {
  for (long i = std::max(from, 0L); i < static_cast<long>(calls.size()); ++i) {
    if (calls[i] == call || calls[i].starts_with(call + " ")) return i;
  }
  return -1;
}

long FindLast(const Names& calls, const std::string& call, long before) {
  for (long i = std::min(before, static_cast<long>(calls.size())) - 1; i >= 0; --i) {
    if (calls[i] == call || calls[i].starts_with(call + " ")) return i;
  }
  return -1;
}

std::string Listing(const Names& calls) {
  std::string text;
  for (const std::string& call : calls) text += "  " + call + "\n";
  return text;
}

// Gives the file a modification time an hour back; when `wait`, waits until its last change is
// older than any file system's timestamp tick (2 seconds at most), so that its times can show
// a change made during the conversion.
void AgeFile(const std::string& name, bool wait) {
  if (!wait) {
    const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes(name.c_str(), hourAgo), 0);
    return;
  }
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double age = static_cast<double>(now.tv_sec - info.st_ctim.tv_sec) +
                       static_cast<double>(now.tv_nsec - info.st_ctim.tv_nsec) / 1e9;
    if (age > 2.1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class ReplacementOrder : public InTempDirectory {};

// A file system without the exchange of names: a plain rename takes its place.
void NoExchange() {
  FileCalls.renameat2 = [](int, const char*, int, const char*, unsigned) {
    return errno = EINVAL, -1;
  };
}

TEST_F(ReplacementOrder, ContentReachesTheDiskBeforeTheNameAndTheNameAfter) {
  std::mt19937 random(TestSeed());
  const struct {
    const char* what;
    std::size_t bytes;
    bool exchange;  // names can be exchanged here
  } cases[] = {
      {"a small file", 40 * 117 + 60, true},
      {"a file of several transfer blocks", 30000 * 117 + 5, true},
      {"a small file where names cannot be exchanged", 40 * 117 + 60, false},
  };
  // Every case's data file written first, so that one wait ages them all.
  std::vector<Recording> recordings(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Recording& recording = recordings[i];
    recording.dataName = std::string(1, static_cast<char>('A' + i)) + ".LGD";
    recording.old = RandomOldLayoutBytes(cases[i].bytes, random);
    recording.converted = ReferenceConversion(recording.old);
    WriteWholeFile(recording.dataName, recording.old);
    ASSERT_NO_FATAL_FAILURE(AgeFile(recording.dataName, false));
  }
  for (const Recording& recording : recordings) {
    ASSERT_NO_FATAL_FAILURE(AgeFile(recording.dataName, true));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    Recording& recording = recordings[i];
    struct stat data {};
    ASSERT_EQ(stat(recording.dataName.c_str(), &data), 0);
    recording.dataInode = data.st_ino;
    recording.dataModified = data.st_mtim;
    Record = &recording;
    const bool exchange = c.exchange;
    ChildResult child = RunInChild([&] {
      if (!exchange) {
        // Before the recording wrappers, so that the fallback's rename is recorded.
        NoExchange();
        const auto noExchange = FileCalls.renameat2;
        RecordCalls();
        FileCalls.renameat2 = noExchange;
      } else {
        RecordCalls();
      }
      if (ConvertFile(recording.dataName.c_str()) != LeftAlone::No) Note("left alone");
      Note("converted");
    });
    Record = nullptr;
    ASSERT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    const Names calls = CallsIn(child.output);
    const std::string listed = Listing(calls);
    EXPECT_TRUE(ReadWholeFile(recording.dataName) == recording.converted);
    EXPECT_FALSE(FileExists(ScratchFileName)) << "a scratch file left";
    EXPECT_EQ(Find(calls, "BROKEN"), -1) << "the data file's name lacked a whole file:\n" << listed;
    EXPECT_EQ(Find(calls, "left alone"), -1) << listed;
    EXPECT_EQ(Find(calls, "write data"), -1) << "the data file itself was written:\n" << listed;
    EXPECT_EQ(Find(calls, "truncate data"), -1) << listed;

    // The step that puts the new content under the data file's name.
    const long named = exchange ? Find(calls, "exchange") : Find(calls, "rename");
    ASSERT_GE(named, 0) << listed;
    EXPECT_TRUE(calls[named].ends_with(" " + recording.dataName)) << listed;
    const long lastWrite = FindLast(calls, "write scratch", named);
    ASSERT_GE(lastWrite, 0) << listed;
    EXPECT_EQ(Find(calls, "write scratch", named), -1) << "written after the exchange:\n" << listed;
    // Synced after its last write and before its name changes.
    const long synced = Find(calls, "sync scratch", lastWrite);
    EXPECT_TRUE(synced >= 0 && synced < named)
        << "the scratch file's content is not synced before the names change:\n"
        << listed;
    // The directory entry made durable after the name changed, before the run goes on and
    // before the replaced file's name goes.
    const long directory = Find(calls, "sync directory", named);
    EXPECT_TRUE(directory >= 0 && directory < Find(calls, "converted"))
        << "no directory sync after the names changed:\n"
        << listed;
    if (exchange) {
      const long removed = Find(calls, "unlink", named);
      EXPECT_TRUE(removed >= 0 && directory >= 0 && directory < removed)
          << "the replaced file went before the directory sync:\n"
          << listed;
    }
  }
}

// The planted entry: made in the scratch file's name just before the run creates it there.
struct Plant {
  const char* what;
  int (*make)(const char* path);
};
const Plant Plants[] = {
    {"a symbolic link to another file", [](const char* path) { return symlink("VICTIM", path); }},
    {"a symbolic link to a file not yet there",
     [](const char* path) { return symlink("PLANTED.NEW", path); }},
    {"a hard link to another file", [](const char* path) { return link("VICTIM", path); }},
};
const Plant* Planting = nullptr;

TEST_F(ReplacementOrder, ALinkPlantedBeforeTheCreateIsRefusedAndTheNextNameTaken) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(30 * 117, random);
  const std::string victim = "another file's bytes, not to be written through a link\n";
  for (const Plant& plant : Plants) {
    SCOPED_TRACE(plant.what);
    WriteWholeFile("D.LGD", old);
    WriteWholeFile("VICTIM", victim);
    struct stat victimBefore {};
    ASSERT_EQ(stat("VICTIM", &victimBefore), 0);
    Planting = &plant;
    ChildResult child = RunInChild([] {
      // After the program's look at the name (it was free then), before its create.
      FileCalls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_CREAT) != 0 && Planting != nullptr &&
            std::string(path).ends_with(ScratchFileName)) {
          if (Planting->make(path) != 0) Note("planting failed");
          Planting = nullptr;
        }
        const int fd = SystemFileCalls.open(path, flags, mode);
        if ((flags & O_CREAT) != 0) Note(std::string("create ") + path + (fd < 0 ? " failed" : ""));
        return fd;
      };
      if (ConvertFile("D.LGD") != LeftAlone::No) Note("left alone");
    });
    Planting = nullptr;
    const Names calls = CallsIn(child.output);
    EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
    EXPECT_EQ(Find(calls, "planting failed"), -1);
    EXPECT_TRUE(ReadWholeFile("VICTIM") == victim) << "written through the link";
    struct stat victimAfter {};
    EXPECT_TRUE(stat("VICTIM", &victimAfter) == 0 && victimAfter.st_ino == victimBefore.st_ino);
    EXPECT_FALSE(FileExists("PLANTED.NEW")) << "a file created through the link";
    EXPECT_TRUE(ReadWholeFile("D.LGD") == ReferenceConversion(old));
    // The first create found the planted entry and failed; the next name was created.
    EXPECT_GE(calls.size(), 2u) << child.output;
    if (calls.size() >= 2) {
      EXPECT_TRUE(calls[0].starts_with("create ") &&
                  calls[0].ends_with(ScratchFileName + " failed"))
          << child.output;
      EXPECT_TRUE(calls[1].starts_with("create ") && calls[1].ends_with("VUZ00001.TMP"))
          << child.output;
    }
    // The planted entry stays as it was put; no scratch file is left.
    struct stat planted {};
    EXPECT_EQ(lstat(ScratchFileName.c_str(), &planted), 0);
    if (plant.make == Plants[2].make) {
      EXPECT_EQ(planted.st_ino, victimBefore.st_ino);
    } else {
      EXPECT_TRUE(S_ISLNK(planted.st_mode));
    }
    Names expected = {"D.LGD", "VICTIM", ScratchFileName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(), expected);
    unlink(ScratchFileName.c_str());
    unlink("VICTIM");
    unlink("PLANTED.NEW");
  }
}

// The data file's name made a link to another file just before the program opens it: the
// opening is refused, so the other file is never read, leased or converted, and both names
// stay as they are.
ino_t VictimInode = 0;
bool VictimOpened = false;

TEST_F(ReplacementOrder, ADataFileSwappedForALinkBeforeItsOpenIsNotFollowed) {
  std::mt19937 random(TestSeed());
  const std::string victim = RandomOldLayoutBytes(20 * 117, random);
  WriteWholeFile("VICTIM", victim);
  WriteWholeFile("D.LGD", RandomOldLayoutBytes(20 * 117, random));
  struct stat info {};
  ASSERT_EQ(stat("VICTIM", &info), 0);
  VictimInode = info.st_ino;
  ChildResult child = RunInChild([] {
    FileCalls.open = [](const char* path, int flags, mode_t mode) {
      if (std::string(path).ends_with("D.LGD") && !VictimOpened) {
        // Once: the swap, as a neighbour would make it between the look and the open.
        VictimOpened = true;
        if (rename("D.LGD", "D.OLD") != 0 || symlink("VICTIM", "D.LGD") != 0) {
          Note("swapping failed");
        }
      }
      const int fd = SystemFileCalls.open(path, flags, mode);
      struct stat opened {};
      if (fd >= 0 && SystemFileCalls.fstat(fd, &opened) == 0 && opened.st_ino == VictimInode) {
        Note(std::string("followed ") + path);
      }
      return fd;
    };
    ConvertFile("D.LGD");
  });
  const Names calls = CallsIn(child.output);
  EXPECT_EQ(Find(calls, "swapping failed"), -1);
  EXPECT_EQ(Find(calls, "followed"), -1) << "the link was followed:\n" << Listing(calls);
  EXPECT_NE(child.exitStatus, ChildBodyReturned) << "a link was converted as a data file";
  EXPECT_TRUE(ReadWholeFile("VICTIM") == victim);
  struct stat link {};
  EXPECT_TRUE(lstat("D.LGD", &link) == 0 && S_ISLNK(link.st_mode));
  EXPECT_FALSE(FileExists(ScratchFileName));
}

}  // namespace
