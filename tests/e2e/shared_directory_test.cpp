// A directory shared with other users, against the real program run as its owner (a user of its
// own, not root) while a second user, nobody, does what any user of a shared directory can do:
// hold a lock on a directory it may read, and make entries of the names a run uses in a sticky
// directory everybody may write in. None of it stops the owner's run, and the run removes or
// follows none of those entries. What the owner's own earlier run left when it was killed is
// removed; the owner's own files of those names that no run is known to have left stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

// The owner of the data: a user id of its own, with no name on the system.
constexpr int OwnerId = 61001;

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// Runs a shell command as nobody; true when it exits with 0.
bool AsNobody(const std::string& command) {
  const std::string line = "setpriv --reuid=" + std::to_string(NobodyUserId()) +
                           " --regid=" + std::to_string(NobodyGroupId()) +
                           " --clear-groups sh -c " + Quoted(command) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// A process of nobody's that holds something until the test ends: started by the shell command
// `command`, which writes a line to its standard output once it holds it.
class HeldByNobody {
 public:
  explicit HeldByNobody(const std::string& command) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ends[1], STDOUT_FILENO);
      close(ends[0]);
      close(ends[1]);
      setpgid(0, 0);
      const std::string user = "--reuid=" + std::to_string(NobodyUserId());
      const std::string group = "--regid=" + std::to_string(NobodyGroupId());
      execlp("setpriv", "setpriv", user.c_str(), group.c_str(), "--clear-groups", "sh", "-c",
             command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[1]);
    char byte = 0;
    holding_ = pid_ > 0 && read(ends[0], &byte, 1) == 1;
    close(ends[0]);
  }
  ~HeldByNobody() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// What can be seen of an entry without following it.
struct EntryState {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  off_t size = 0;
  std::string content;  // a file's bytes, a link's target
  bool operator==(const EntryState&) const = default;
};

EntryState StateOf(const std::string& path) {
  EntryState state;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return state;
  state = {info.st_ino, info.st_mode, info.st_uid, info.st_size, ""};
  if (S_ISREG(info.st_mode)) state.content = ReadFileBytes(path);
  if (S_ISLNK(info.st_mode)) {
    char target[256] = {};
    if (readlink(path.c_str(), target, sizeof target - 1) > 0) state.content = target;
  }
  return state;
}

class SharedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    random_.seed(TestSeed());
    // Reachable for every user, as the path to a shared directory is.
    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
  }

  // A fresh directory with the owner's old data files; sticky and writable by everybody, or the
  // owner's own and readable by everybody.
  std::string MakeDirectory(const std::string& name, bool shared, std::size_t largeFile = 0) {
    const std::string directory = base_ / name;
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    if (shared) {
      EXPECT_EQ(chmod(directory.c_str(), 01777), 0);
    } else {
      EXPECT_EQ(chown(directory.c_str(), OwnerId, OwnerId), 0);
    }
    std::vector<std::pair<std::string, std::size_t>> files = {{"LOG1993.LGD", 117 * 40 + 30},
                                                              {"B.LGD", 117 * 3}};
    if (largeFile > 0) files.emplace_back("LARGE.LGD", largeFile);
    for (const auto& [file, length] : files) {
      old_[file] = RandomOldLayoutBytes(length, random_);
      const std::string path = directory + "/" + file;
      WriteFileBytes(path, old_[file]);
      EXPECT_EQ(chown(path.c_str(), OwnerId, OwnerId), 0);
    }
    return directory;
  }

  HeadlessOptions AsOwner(const std::string& directory, bool check = false) {
    HeadlessOptions options = ProgramIn(directory);
    options.userId = OwnerId;
    options.groupId = OwnerId;
    if (check) options.arguments = {"--check"};
    return options;
  }

  void ExpectConverted(const std::string& directory) {
    for (const auto& [file, bytes] : old_) {
      EXPECT_TRUE(ReadFileBytes(directory + "/" + file) == ReferenceConversion(bytes)) << file;
    }
  }

  std::vector<std::string> DataFilesAnd(std::vector<std::string> others) const {
    for (const auto& entry : old_) others.push_back(entry.first);
    std::sort(others.begin(), others.end());
    return others;
  }

  TemporaryDirectory base_{"znu-shared"};
  std::mt19937 random_;
  std::map<std::string, std::string> old_;
};

// In a sticky directory everybody may write in, nobody makes an entry of the scratch file's name
// (of each kind), and of the lock file's, which it also holds locked. The owner can remove none
// of them. The check says the files will be updated, and the run does update them, under names
// of its own; every entry of nobody's is as it was.
TEST_F(SharedDirectoryTest, AnotherUsersEntriesOfTheRunsNamesStopNothingAndStay) {
  const struct {
    const char* what;
    const char* plant;  // run by nobody in the directory
  } kinds[] = {
      {"a file", "printf 'not yours' > VUZ.TMP && chmod 644 VUZ.TMP"},
      {"a link to the owner's data file", "ln -s LOG1993.LGD VUZ.TMP"},
      {"a FIFO", "mkfifo -m 666 VUZ.TMP"},
      {"a directory", "mkdir -m 777 VUZ.TMP"},
      {"a file and the first numbered name", "touch VUZ.TMP && ln -s B.LGD VUZ00001.TMP"},
  };
  int round = 0;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string directory = MakeDirectory("sticky" + std::to_string(++round), true);
    ASSERT_TRUE(AsNobody("cd " + Quoted(directory) + " && " + kind.plant));
    // A lock file of the run's name, nobody's, writable by all and held locked by nobody.
    HeldByNobody lock("cd " + Quoted(directory) +
                      " && touch VUZ.LCK && chmod 666 VUZ.LCK && exec flock VUZ.LCK sh -c "
                      "'echo held; exec sleep 120'");
    ASSERT_TRUE(lock.holding());
    std::map<std::string, EntryState> planted;
    for (const char* name : {"VUZ.TMP", "VUZ00001.TMP", "VUZ.LCK"}) {
      if (EntryState state = StateOf(directory + "/" + name); state.inode != 0) {
        planted[name] = state;
      }
    }

    HeadlessEnd checked = RunHeadless(AsOwner(directory, true));
    EXPECT_TRUE(checked.exited && checked.status == 1) << DescribeEnd(checked);
    EXPECT_NE(checked.output.find("Summary: 2 listed, 2 to update."), std::string::npos)
        << checked.output;

    HeadlessEnd run = RunHeadless(AsOwner(directory));
    EXPECT_TRUE(run.exited && run.status == 0) << DescribeEnd(run);
    ExpectConverted(directory);
    std::vector<std::string> names;
    for (const auto& [name, state] : planted) {
      EXPECT_TRUE(StateOf(directory + "/" + name) == state) << name << " is as nobody left it";
      names.push_back(name);
    }
    EXPECT_EQ(DirectoryNames(directory), DataFilesAnd(names)) << "nothing of the run's is left";
  }
}

// A user who may only read the owner's directory holds a lock on the directory itself and
// tries the run's lock file: the run goes through all the same.
TEST_F(SharedDirectoryTest, AReaderOfTheDirectoryCannotHoldTheRunUp) {
  // A large file keeps the run going long enough to look at its lock file.
  const std::string directory = MakeDirectory("readable", false, 117 * 300000);
  HeldByNobody directoryLock("exec flock " + Quoted(directory) +
                             " sh -c 'echo held; exec sleep 120'");
  ASSERT_TRUE(directoryLock.holding());
  HeadlessRun run = StartHeadless(AsOwner(directory));
  // While the run holds its lock file, nobody cannot even open it, so cannot lock it.
  bool sawLockFile = false;
  while (HeadlessRunning(run)) {
    if (FileExists(directory + "/VUZ.LCK")) {
      sawLockFile = true;
      EXPECT_FALSE(AsNobody("exec 3<" + Quoted(directory + "/VUZ.LCK")));
      break;
    }
  }
  HeadlessEnd end = WaitHeadless(run, std::chrono::seconds(20));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_TRUE(sawLockFile) << "the run ended before its lock file was seen";
  ExpectConverted(directory);
  EXPECT_EQ(DirectoryNames(directory), DataFilesAnd({}));
}

// What the owner's own run left when it was killed goes with the next run: its scratch file,
// which it had to name VUZ00001.TMP, and its lock file. The owner's own files of those names
// that no run is known to have left stay, whatever they hold (the start of a conversion, nothing
// at all, notes, a file with a second name), and so do the same names in other letter cases.
TEST_F(SharedDirectoryTest, WhatTheOwnersKilledRunLeftGoesAndTheOwnersFilesStay) {
  const std::string directory = MakeDirectory("own", false, 117 * 300000);
  std::string converted = ReferenceConversion(RandomOldLayoutBytes(117 * 300, random_));
  std::string cutShort = converted.substr(0, 164 * 200) + std::string(164 * 100, '\0');
  const std::map<std::string, std::string> kept = {
      {"VUZ.TMP", cutShort},       {"VUZ00002.TMP", ""},  {"VUZ00003.TMP", "the owner's notes\n"},
      {"VUZ00004.TMP", converted},  // and BACKUP.TMP: two names
      {"vuz00005.tmp", ""},        {"Vuz.Tmp", converted}};
  for (const auto& [name, bytes] : kept) {
    const std::string path = directory + "/" + name;
    WriteFileBytes(path, bytes);
    ASSERT_EQ(chown(path.c_str(), OwnerId, OwnerId), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  }
  ASSERT_EQ(link((directory + "/VUZ00004.TMP").c_str(), (directory + "/BACKUP.TMP").c_str()), 0);
  std::map<std::string, EntryState> before;
  for (const auto& entry : kept) before[entry.first] = StateOf(directory + "/" + entry.first);

  const std::string scratch = directory + "/VUZ00001.TMP";
  const std::map<std::string, std::string> data = old_;
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    for (const auto& [name, bytes] : data) WriteFileBytes(directory + "/" + name, bytes);
    HeadlessRun run = StartHeadless(AsOwner(directory));
    struct stat info {};
    while ((stat(scratch.c_str(), &info) != 0 || info.st_size == 0) && HeadlessRunning(run)) {
    }
    KillHeadless(run);
    caught = stat(scratch.c_str(), &info) == 0 && info.st_size > 0;
  }
  ASSERT_TRUE(caught) << "the run was never killed while it wrote its scratch file";

  HeadlessEnd end = RunHeadless(AsOwner(directory));
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  ExpectConverted(directory);
  std::vector<std::string> names = {"BACKUP.TMP"};
  for (const auto& [name, state] : before) {
    EXPECT_TRUE(StateOf(directory + "/" + name) == state) << name << " stays as it was";
    names.push_back(name);
  }
  EXPECT_EQ(DirectoryNames(directory), DataFilesAnd(names)) << "the killed run's files are gone";
}

// In a sticky directory, a hard link named VUZ.TMP made to the owner's data file, and a file
// of nobody's named VUZ00001.TMP that holds the start of a data file's conversion. Once the data
// file is converted the link is the old file's only name, the owner's own file holding its old
// bytes: neither the next run nor a revert removes it or nobody's file, and the check names both.
TEST_F(SharedDirectoryTest, AHardLinkToTheOwnersFileAndAnotherUsersFileAreNeverRemoved) {
  const std::string directory = MakeDirectory("linked", true);
  ASSERT_EQ(link((directory + "/LOG1993.LGD").c_str(), (directory + "/VUZ.TMP").c_str()), 0);
  const std::string start = ReferenceConversion(old_["B.LGD"]).substr(0, 164 * 2);
  WriteFileBytes(base_ / "start", start);
  ASSERT_TRUE(AsNobody("cd " + Quoted(directory) + " && cat ../start > VUZ00001.TMP"));
  const std::string linkedBytes = old_["LOG1993.LGD"];

  HeadlessEnd first = RunHeadless(AsOwner(directory));
  EXPECT_TRUE(first.exited && first.status == 0) << DescribeEnd(first);
  ExpectConverted(directory);
  const EntryState linked = StateOf(directory + "/VUZ.TMP");
  const EntryState nobodys = StateOf(directory + "/VUZ00001.TMP");
  EXPECT_TRUE(linked.content == linkedBytes && linked.owner == OwnerId);
  EXPECT_TRUE(nobodys.content == start);

  HeadlessOptions check = AsOwner(directory, true);
  HeadlessEnd checked = RunHeadless(check);
  EXPECT_NE(checked.output.find("VUZ.TMP       not known as a run's leftover: a run keeps it\n"),
            std::string::npos)
      << checked.output;
  EXPECT_NE(checked.output.find("VUZ00001.TMP  another user's: a run keeps it\n"),
            std::string::npos)
      << checked.output;
  HeadlessOptions revert = AsOwner(directory);
  revert.arguments = {"--revert"};
  for (const HeadlessOptions& options : {AsOwner(directory), revert, AsOwner(directory)}) {
    HeadlessEnd end = RunHeadless(options);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_TRUE(StateOf(directory + "/VUZ.TMP") == linked);
    EXPECT_TRUE(StateOf(directory + "/VUZ00001.TMP") == nobodys);
  }
  EXPECT_EQ(DirectoryNames(directory), DataFilesAnd({"VUZ.TMP", "VUZ00001.TMP"}));
}

}  // namespace
