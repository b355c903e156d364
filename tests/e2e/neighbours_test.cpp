// The owner's run among neighbours, against the real program run as a user of its own (not
// root): other users and other programs in the same directory may look, hold, rename and make
// their own entries, and none of it stops the owner's run or makes the check say what the run
// then does not do.
//   - Another user's file the owner may not read, and one that its owner renames during the run.
//   - A program (a file server) that holds a lease on a data file and gives it back when asked.
//   - --check and --revert --check while a run or a revert works in the directory: they read no
//     data file, and the work goes through.
//   - --check and --revert --check agree with what a run and a revert then do, over a table of
//     directories with each of these in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/entry_report.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/temporary_directory.h"
#include "support/test_seed.h"

namespace {

using namespace std::chrono_literals;

// The owner of the data: a user id of its own, with no name on the system.
constexpr int OwnerId = 61007;

// A child process that takes hold of something (`take`, run as `user` when it is >= 0) and keeps
// it until the object goes: a lock, a lease, an open file.
class Holder {
 public:
  Holder(const std::function<bool()>& take, int user = -1) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[0]);
      // Dumpable again after the change of user, as a program the user starts is: its open
      // files are the user's to look at.
      if (user >= 0 && (setgid(static_cast<gid_t>(user)) != 0 ||
                        setuid(static_cast<uid_t>(user)) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)) {
        _exit(1);
      }
      const char held = take() ? '1' : '0';
      [[maybe_unused]] ssize_t told = write(ends[1], &held, 1);
      for (;;) pause();
    }
    close(ends[1]);
    char byte = 0;
    holding_ = pid_ > 0 && read(ends[0], &byte, 1) == 1 && byte == '1';
    close(ends[0]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Runs `act` in a child as the user (and the group of the same number); true when it returns
// true.
bool AsUser(int user, const std::function<bool()>& act) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0) _exit(2);
    _exit(act() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A lease of a file server's: a write lease on the file, given back as soon as another
// process's opening asks for it (giveBack), or held on until the kernel takes it; or a read lease
// (kind F_RDLCK), which an opening for reading does not break.
bool TakeLease(const std::string& path, bool giveBack, int kind = F_WRLCK) {
  static int leased = -1;
  leased = open(path.c_str(), O_RDONLY);
  if (leased < 0) return false;
  if (giveBack) {
    signal(SIGIO, [](int) { fcntl(leased, F_SETLEASE, F_UNLCK); });
  } else {
    signal(SIGIO, SIG_IGN);
  }
  return fcntl(leased, F_SETLEASE, kind) == 0;
}

// An opening of the file that stays, as a program that has it open keeps it.
bool OpenAndKeep(const std::string& path, int flags) {
  return open(path.c_str(), flags) >= 0;
}

// Reads the file whole, as a viewer or a backup does.
bool ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char block[65536];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  close(fd);
  return got == 0;
}

// Makes an entry of every name of a run's sequence that starts with "VUZ" and has this
// extension: VUZ.TMP, VUZ00001.TMP ... VUZ99999.TMP (a few seconds' work for any user who may
// write in the directory).
bool TakeEveryName(const std::string& directory, const char* extension) {
  for (int number = 0; number <= 99999; ++number) {
    char name[32];
    if (number == 0) {
      std::snprintf(name, sizeof name, "/VUZ.%s", extension);
    } else {
      std::snprintf(name, sizeof name, "/VUZ%05d.%s", number, extension);
    }
    const int fd = open((directory + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  return true;
}

// The directory lock of a run under way: the owner's empty private lock file, locked as a run
// locks it.
bool HoldRunLock(const std::string& directory) {
  const std::string path = directory + "/VUZ.LCK";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || fchown(fd, OwnerId, OwnerId) != 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool Says(const std::string& reason, const char* words) {
  return reason.find(words) != std::string::npos;
}

// The error a line says the work stops at (0 for none).
int StoppingError(const std::string& reason) {
  std::smatch match;
  static const std::regex stops("stops here \\(error ([0-9]+)\\)$");
  return std::regex_search(reason, match, stops) ? std::stoi(match[1]) : 0;
}

class NeighboursTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
    random_.seed(TestSeed());
    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
  }

  // A fresh directory: the owner's own, or sticky and writable by everybody.
  std::string MakeDirectory(const std::string& name, bool sticky) {
    const std::string directory = base_ / name;
    EXPECT_EQ(mkdir(directory.c_str(), 0755), 0);
    EXPECT_EQ(chown(directory.c_str(), OwnerId, OwnerId), 0);
    if (sticky) {
      EXPECT_EQ(chmod(directory.c_str(), 01777), 0);
    }
    return directory;
  }

  // A data file of the user's, with these bytes; its old-layout bytes are kept.
  void MakeFile(const std::string& path, const std::string& bytes, int owner = OwnerId,
                mode_t mode = 0644) {
    WriteFileBytes(path, bytes);
    EXPECT_EQ(chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
  }

  std::string Old(std::size_t records) { return RandomOldLayoutBytes(records * 117, random_); }

  HeadlessOptions AsOwner(const std::string& directory, std::vector<std::string> arguments = {}) {
    HeadlessOptions options = ProgramIn(directory);
    options.userId = OwnerId;
    options.groupId = OwnerId;
    options.arguments = std::move(arguments);
    if (!options.arguments.empty()) options.keys.clear();
    return options;
  }

  // Starts the program and holds it still (SIGSTOP) once its scratch file is there: caught at
  // its work. A start that ends before it is caught (on a loaded machine) is tried again, after
  // `remake` has put the directory back as it was, three times at most.
  bool StartAndCatch(const HeadlessOptions& options, const std::string& directory,
                     const std::function<void()>& remake, HeadlessRun& run) {
    const std::string scratch = directory + "/VUZ.TMP";
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) remake();
      run = StartHeadless(options);
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!FileExists(scratch) && HeadlessRunning(run) &&
             std::chrono::steady_clock::now() < deadline) {
      }
      if (FileExists(scratch) && StopProcess(run.pid) && FileExists(scratch)) return true;
      KillHeadless(run);
    }
    return false;
  }

  TemporaryDirectory base_{"znu-neighbours"};
  std::mt19937 random_;
};

// Another user's old-format file in a sticky directory that the owner may not read: the check
// says it is another user's and left alone, the run converts the owner's files around it, leaves
// it as it is and ends with 1, as the check said.
TEST_F(NeighboursTest, AnotherUsersUnreadableFileStopsNothing) {
  const std::string directory = MakeDirectory("unreadable", true);
  const std::string a = Old(5), secret = Old(4), b = Old(3);
  MakeFile(directory + "/A.LGD", a);
  MakeFile(directory + "/SECRET.LGD", secret, NobodyUserId(), 0600);
  MakeFile(directory + "/B.LGD", b);

  EntryReport check = ReadEntryReport(RunHeadless(AsOwner(directory, {"--check"})));
  EXPECT_EQ(check.status, 1) << check.output;
  bool listed = false;
  for (const EntryLine& line : check.lines) {
    if (line.name != "SECRET.LGD") continue;
    listed = true;
    EXPECT_EQ(line.reason, "owned by another user: a run leaves it alone");
  }
  EXPECT_TRUE(listed) << check.output;
  EXPECT_EQ(check.summary, "Summary: 3 listed, 2 to update, 1 left alone.");

  HeadlessEnd run = RunHeadless(AsOwner(directory));
  EXPECT_TRUE(run.exited && run.status == 1) << DescribeEnd(run);
  EXPECT_TRUE(ReadFileBytes(directory + "/A.LGD") == ReferenceConversion(a));
  EXPECT_TRUE(ReadFileBytes(directory + "/B.LGD") == ReferenceConversion(b));
  EXPECT_TRUE(ReadFileBytes(directory + "/SECRET.LGD") == secret);
  EXPECT_EQ(DirectoryNames(directory), (std::vector<std::string>{"A.LGD", "B.LGD", "SECRET.LGD"}));
}

// Another user renames their own data file while the owner's run converts a large file listed
// before it: the name is gone when its turn comes, which stops nothing; the owner's file after
// it is converted, and the renamed file is as its owner left it.
TEST_F(NeighboursTest, AnotherUsersRenameDuringTheRunStopsNothing) {
  const std::string directory = MakeDirectory("rename", true);
  for (const char* name : {"A.LGD", "B.LGD", "C.LGD"}) MakeFile(directory + "/" + name, Old(2));
  // Roles by listing order: the first is the owner's large file, the second the neighbour's, the
  // third the owner's. Each file keeps its entry (and place) as its bytes are written again.
  const std::string large = Old(400000), theirs = Old(6), last = Old(7);
  std::vector<std::string> order;
  const auto arrange = [&] {
    order = DataNamesInListingOrder(directory);
    ASSERT_EQ(order.size(), 3u);
    MakeFile(directory + "/" + order[0], large);
    MakeFile(directory + "/" + order[1], theirs, NobodyUserId());
    MakeFile(directory + "/" + order[2], last);
    ASSERT_EQ(DataNamesInListingOrder(directory), order);
  };
  arrange();
  HeadlessRun run;
  ASSERT_TRUE(StartAndCatch(AsOwner(directory), directory, arrange, run))
      << "the large file's conversion was never seen";
  // Held still while the neighbour renames, so that the rename lands before the file's turn.
  const std::string from = directory + "/" + order[1], to = directory + "/THEIRS.OLD";
  ASSERT_TRUE(AsUser(NobodyUserId(), [&] { return rename(from.c_str(), to.c_str()) == 0; }));
  ASSERT_EQ(kill(run.pid, SIGCONT), 0);
  HeadlessEnd end = WaitHeadless(run, 60s);
  // The neighbour's entry was left alone: not every listed file is in the new layout.
  EXPECT_TRUE(end.exited && end.status == 1) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(directory + "/" + order[0]) == ReferenceConversion(large));
  EXPECT_TRUE(ReadFileBytes(directory + "/" + order[2]) == ReferenceConversion(last));
  EXPECT_TRUE(ReadFileBytes(to) == theirs);
  EXPECT_FALSE(FileExists(directory + "/VUZ.TMP"));
}

// A file server holds a lease on one of the owner's files: a write lease it gives back when
// another opening asks for it (the opening does not wait), or a read lease, which a reading
// does not break but which says a client of the server has the file. The check says that file
// is in use by another program; the run, with the lease taken again, leaves it alone the same
// way, converts the others and ends with 1.
TEST_F(NeighboursTest, AFileAnotherProgramHoldsALeaseOnIsInUse) {
  const struct {
    const char* what;
    int kind;
    const char* reason;  // the check's words for the served file
  } leases[] = {
      {"a write lease", F_WRLCK, "in use by another program: a run leaves it alone"},
      {"a read lease", F_RDLCK, "old format, in use by another program: a run leaves it alone"},
  };
  for (const auto& lease : leases) {
    SCOPED_TRACE(lease.what);
    const std::string directory =
        MakeDirectory(std::string("leased") + std::to_string(lease.kind), false);
    const std::string a = Old(5), served = Old(4), c = Old(3);
    MakeFile(directory + "/A.LGD", a);
    MakeFile(directory + "/SERVED.LGD", served);
    MakeFile(directory + "/C.LGD", c);
    const std::string path = directory + "/SERVED.LGD";
    {
      Holder server([&] { return TakeLease(path, true, lease.kind); });
      ASSERT_TRUE(server.holding());
      const auto started = std::chrono::steady_clock::now();
      EntryReport check = ReadEntryReport(RunHeadless(AsOwner(directory, {"--check"})));
      EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the check waited";
      EXPECT_EQ(check.status, 1) << check.output;
      bool listed = false;
      for (const EntryLine& line : check.lines) {
        if (line.name != "SERVED.LGD") continue;
        listed = true;
        EXPECT_EQ(line.reason, lease.reason);
      }
      EXPECT_TRUE(listed) << check.output;
    }
    Holder server([&] { return TakeLease(path, true, lease.kind); });
    ASSERT_TRUE(server.holding());
    HeadlessEnd run = RunHeadless(AsOwner(directory));
    EXPECT_TRUE(run.exited && run.status == 1) << DescribeEnd(run);
    EXPECT_TRUE(ReadFileBytes(directory + "/A.LGD") == ReferenceConversion(a));
    EXPECT_TRUE(ReadFileBytes(directory + "/C.LGD") == ReferenceConversion(c));
    EXPECT_TRUE(ReadFileBytes(path) == served);
    EXPECT_EQ(DirectoryNames(directory),
              (std::vector<std::string>{"A.LGD", "C.LGD", "SERVED.LGD"}));
  }
}

// While a run converts a large file, and while a revert turns it back, --check and --revert
// --check by the same user see the lock and say that a run or revert started now ends with 70,
// reading no data file (a reading would have disturbed the work under way); the run and the
// revert then go through.
TEST_F(NeighboursTest, ChecksDuringARunOrARevertReadNothingAndEndWith70) {
  const std::string directory = MakeDirectory("busy", false);
  const std::string large = Old(400000);
  MakeFile(directory + "/LARGE.LGD", large);
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string result;  // the large file's bytes afterwards
  } works[] = {
      {"a run", {}, ReferenceConversion(large)},
      {"a revert", {"--revert"}, large},
  };
  for (const auto& work : works) {
    SCOPED_TRACE(work.what);
    HeadlessOptions options = AsOwner(directory, work.arguments);
    if (work.arguments.empty()) options.keys = "xyz";
    // Held still while the checks look: a check that read the large file now would be seen by
    // the work's watch when it goes on.
    const std::string before = ReadFileBytes(directory + "/LARGE.LGD");
    HeadlessRun running;
    ASSERT_TRUE(StartAndCatch(
        options, directory, [&] { MakeFile(directory + "/LARGE.LGD", before); }, running))
        << "the work was never seen under way";
    for (const auto& [arguments, summary] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--check"},
              "Summary: another run is under way here: a run started now ends with error 70."},
             {{"--revert", "--check"},
              "Summary: another run is under way here: a revert started now ends with error "
              "70."}}) {
      HeadlessEnd checked = RunHeadless(AsOwner(directory, arguments));
      EXPECT_TRUE(checked.exited && checked.status == 70) << DescribeEnd(checked);
      EXPECT_EQ(checked.output, summary + "\n") << arguments.back();
    }
    ASSERT_EQ(kill(running.pid, SIGCONT), 0);
    HeadlessEnd end = WaitHeadless(running, 60s);
    EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    EXPECT_TRUE(ReadFileBytes(directory + "/LARGE.LGD") == work.result);
  }
}

// Another user looks while the owner's run converts a large file in a directory both may read:
// a --check, a --revert --check, and a plain reading of the whole file (a viewer, a backup). The
// neighbour cannot see the owner's lock, so the checks read the file; none of it is an opening
// for writing, so the run's watch sees nothing, and the run converts the file and ends with 0.
TEST_F(NeighboursTest, AnotherUsersLookDuringTheRunDisturbsNothing) {
  const std::string directory = MakeDirectory("looked", true);
  const std::string large = Old(400000);
  MakeFile(directory + "/LARGE.LGD", large);
  // Held still while the neighbour looks, so that every look lands during the conversion.
  HeadlessRun run;
  ASSERT_TRUE(StartAndCatch(
      AsOwner(directory), directory, [&] { MakeFile(directory + "/LARGE.LGD", large); }, run))
      << "the conversion was never seen";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--revert", "--check"}}) {
    HeadlessOptions look = ProgramIn(directory);
    look.keys.clear();
    look.arguments = arguments;
    look.userId = NobodyUserId();
    look.groupId = NobodyGroupId();
    HeadlessEnd looked = RunHeadless(look);
    EXPECT_TRUE(looked.exited) << DescribeEnd(looked);
  }
  EXPECT_TRUE(AsUser(NobodyUserId(), [&] { return ReadWhole(directory + "/LARGE.LGD"); }));
  ASSERT_EQ(kill(run.pid, SIGCONT), 0);
  HeadlessEnd end = WaitHeadless(run, 60s);
  EXPECT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
  EXPECT_TRUE(ReadFileBytes(directory + "/LARGE.LGD") == ReferenceConversion(large));
  EXPECT_EQ(DirectoryNames(directory), std::vector<std::string>{"LARGE.LGD"});
}

// Another user takes every name of the scratch file, or of the lock file, in a sticky directory.
// The run and the revert end with 67 (no free name) before they touch anything, saying why on
// standard error, and the checks say so beforehand: at the first file to be replaced, or, for
// the lock, before any file is read. Nobody's entries stay. (The checks' agreement with the work
// over these two directories is shown here, not in the table below, for the sake of time: each
// takes a hundred thousand entries to make.)
TEST_F(NeighboursTest, EveryNameTakenEndsTheWorkBeforeItTouchesAnything) {
  const struct {
    const char* extension;
    std::string runCheck, revertCheck;  // the checks' lines for OLD.LGD and NEW.LGD, or summary
    const char* cause;
  } kinds[] = {
      {"TMP", "OLD.LGD       old format, no free scratch name: a run stops here (error 67)",
       "NEW.LGD       new format, no free scratch name: a revert stops here (error 67)",
       "every scratch file name (VUZ.TMP, VUZ00001.TMP to VUZ99999.TMP) is taken"},
      {"LCK", "Summary: no free lock file name here: a run started now ends with error 67.",
       "Summary: no free lock file name here: a revert started now ends with error 67.",
       "every lock file name (VUZ.LCK, VUZ00001.LCK to VUZ99999.LCK) is taken"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.extension);
    const std::string directory = MakeDirectory(std::string("taken") + kind.extension, true);
    const std::string old = Old(4), converted = ReferenceConversion(Old(5));
    MakeFile(directory + "/OLD.LGD", old);
    MakeFile(directory + "/NEW.LGD", converted);
    ASSERT_TRUE(AsUser(NobodyUserId(), [&] { return TakeEveryName(directory, kind.extension); }));
    const std::size_t entries = DirectoryNames(directory).size();
    for (const bool revert : {false, true}) {
      SCOPED_TRACE(revert ? "revert" : "run");
      HeadlessEnd checked =
          RunHeadless(AsOwner(directory, revert ? std::vector<std::string>{"--revert", "--check"}
                                                : std::vector<std::string>{"--check"}),
                      60s);
      EXPECT_TRUE(checked.exited && checked.status == 67) << DescribeEnd(checked);
      EXPECT_NE(checked.output.find((revert ? kind.revertCheck : kind.runCheck) + "\n"),
                std::string::npos)
          << checked.output;
      HeadlessEnd work =
          RunHeadless(revert ? AsOwner(directory, {"--revert"}) : AsOwner(directory), 60s);
      EXPECT_TRUE(work.exited && work.status == 67) << DescribeEnd(work);
      // The line on standard error may be broken at words to fit the terminal: joined again.
      const std::string errors = std::regex_replace(work.errors, std::regex("\n +"), " ");
      EXPECT_NE(errors.find(kind.cause), std::string::npos) << work.errors;
      EXPECT_TRUE(ReadFileBytes(directory + "/OLD.LGD") == old);
      EXPECT_TRUE(ReadFileBytes(directory + "/NEW.LGD") == converted);
      EXPECT_EQ(DirectoryNames(directory).size(), entries) << "nothing made, nothing removed";
    }
  }
}

// One directory of the table: what is in it besides the owner's two files (OLD.LGD in the old
// layout, NEW.LGD in the new one), and what holds it, as long as the object lives.
struct Neighbourhood {
  const char* label;
  bool sticky = false;
  std::function<void(NeighboursTest&, const std::string& directory)> make = nullptr;
  // After the files are made: what holds the directory while the check and the work go on.
  std::function<std::unique_ptr<Holder>(const std::string& directory)> hold = nullptr;
  mode_t directoryMode = 0;     // when not 0, the directory's mode once it is made
  bool readOnlyMedium = false;  // the directory is a file system, remounted read-only
};

}  // namespace

// The check and the revert's check foretell the work over a table of directories: each file the
// check says a run updates (or a revert turns back) is changed, every other file is left with
// its bytes, the work stops where the check says (or not at all), and both end with the same
// status. Each directory is made afresh for the run and for the revert.
TEST_F(NeighboursTest, TheChecksForetellTheRunAndTheRevert) {
  const std::vector<Neighbourhood> table = {
      {.label = "nothing but the owner's files"},
      {.label = "another user's unreadable file",
       .sticky = true,
       .make =
           [](NeighboursTest& test, const std::string& directory) {
             test.MakeFile(directory + "/SECRET.LGD", test.Old(3), NobodyUserId(), 0600);
             test.MakeFile(directory + "/SECRNEW.LGD", ReferenceConversion(test.Old(3)),
                           NobodyUserId(), 0600);
           }},
      {.label = "another user's readable files",
       .sticky = true,
       .make =
           [](NeighboursTest& test, const std::string& directory) {
             test.MakeFile(directory + "/THEIRS.LGD", test.Old(3), NobodyUserId());
             test.MakeFile(directory + "/THEIRNEW.LGD", ReferenceConversion(test.Old(3)),
                           NobodyUserId());
           }},
      {.label = "a write lease a file server holds",
       .hold =
           [](const std::string& directory) {
             return std::make_unique<Holder>([directory] {
               return TakeLease(directory + "/OLD.LGD", false) &&
                      TakeLease(directory + "/NEW.LGD", false);
             });
           }},
      {.label = "a read lease a file server holds",
       .hold =
           [](const std::string& directory) {
             return std::make_unique<Holder>([directory] {
               return TakeLease(directory + "/OLD.LGD", false, F_RDLCK) &&
                      TakeLease(directory + "/NEW.LGD", false, F_RDLCK);
             });
           }},
      {.label = "a viewer reading a file",
       .hold =
           [](const std::string& directory) {
             return std::make_unique<Holder>(
                 [directory] {
                   return OpenAndKeep(directory + "/OLD.LGD", O_RDONLY) &&
                          OpenAndKeep(directory + "/NEW.LGD", O_RDONLY);
                 },
                 OwnerId);
           }},
      {.label = "a program writing a file",
       .hold =
           [](const std::string& directory) {
             return std::make_unique<Holder>(
                 [directory] {
                   return OpenAndKeep(directory + "/OLD.LGD", O_WRONLY | O_APPEND) &&
                          OpenAndKeep(directory + "/NEW.LGD", O_WRONLY | O_APPEND);
                 },
                 OwnerId);
           }},
      {.label = "another run's lock",
       .hold =
           [](const std::string& directory) {
             return std::make_unique<Holder>([directory] { return HoldRunLock(directory); });
           }},
      {.label = "a directory the owner may not write in", .directoryMode = 0555},
      {.label = "a read-only file system", .readOnlyMedium = true},
  };
  int round = 0;
  for (const Neighbourhood& place : table) {
    for (const bool revert : {false, true}) {
      SCOPED_TRACE(std::string(place.label) + (revert ? ", revert" : ", run"));
      const std::string directory = MakeDirectory("t" + std::to_string(++round), place.sticky);
      if (place.readOnlyMedium) {
        ASSERT_EQ(mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=4m,mode=0755"), 0)
            << std::strerror(errno);
        ASSERT_EQ(chown(directory.c_str(), OwnerId, OwnerId), 0);
      }
      MakeFile(directory + "/OLD.LGD", Old(4));
      MakeFile(directory + "/NEW.LGD", ReferenceConversion(Old(5)));
      if (place.make) place.make(*this, directory);
      if (place.directoryMode != 0) {
        ASSERT_EQ(chmod(directory.c_str(), place.directoryMode), 0);
      }
      if (place.readOnlyMedium) {
        ASSERT_EQ(mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
      }
      const std::vector<std::string> checkArguments =
          revert ? std::vector<std::string>{"--revert", "--check"}
                 : std::vector<std::string>{"--check"};
      const std::vector<std::string> workArguments =
          revert ? std::vector<std::string>{"--revert"} : std::vector<std::string>{};
      std::map<std::string, std::string> before;
      for (const std::string& name : DataNamesInListingOrder(directory)) {
        before[name] = ReadFileIfAny(directory + "/" + name);
      }
      EntryReport report;
      HeadlessEnd work;
      {
        std::unique_ptr<Holder> holder = place.hold ? place.hold(directory) : nullptr;
        ASSERT_TRUE(holder == nullptr || holder->holding());
        report = ReadEntryReport(RunHeadless(AsOwner(directory, checkArguments)));
        work = RunHeadless(AsOwner(directory, workArguments));
      }
      ASSERT_TRUE(work.exited) << DescribeEnd(work);
      int stopsWith = report.lines.empty() ? report.status : 0;
      for (const EntryLine& line : report.lines) {
        SCOPED_TRACE(line.text);
        if (stopsWith == 0) stopsWith = StoppingError(line.reason);
        const std::string after = ReadFileIfAny(directory + "/" + line.name);
        const bool changes = stopsWith == 0 && Says(line.reason, revert ? "a revert turns it back"
                                                                        : "a run updates it");
        if (!changes) {
          EXPECT_TRUE(after == before[line.name]) << "left with its bytes";
        } else if (revert) {
          EXPECT_EQ(after.size() / 117 * 164, before[line.name].size()) << "turned back";
        } else {
          EXPECT_TRUE(after == ReferenceConversion(before[line.name])) << "converted";
        }
      }
      // Where the check names a stop, the work ends with it; else with what the check answers
      // right after the work.
      if (stopsWith != 0) {
        EXPECT_EQ(work.status, stopsWith) << report.output << DescribeEnd(work);
      } else {
        EntryReport afterwards = ReadEntryReport(RunHeadless(AsOwner(directory, checkArguments)));
        EXPECT_EQ(work.status, afterwards.status) << afterwards.output << DescribeEnd(work);
      }
      if (report.lines.empty()) {
        // The check read nothing; the work stopped before it changed anything.
        for (const auto& [name, bytes] : before) {
          EXPECT_TRUE(ReadFileIfAny(directory + "/" + name) == bytes) << name;
        }
      }
      if (place.readOnlyMedium) umount2(directory.c_str(), MNT_DETACH);
    }
  }
}
