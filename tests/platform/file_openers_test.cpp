#include "platform/file_openers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "support/files.h"
#include "support/temporary_directory.h"

namespace {

// Another process, forked: it may open a file before the watch begins (`before`, held until it
// ends), then waits for the go and does `after` (given that descriptor or -1), and exits.
class OtherProcess {
 public:
  OtherProcess(const std::string& holdFrom, const std::function<void(int held)>& after) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int held = holdFrom.empty() ? -1 : open(holdFrom.c_str(), O_RDWR);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
      after(held);
      _exit(0);
    }
    char byte = 0;
    ready_ = read(ready[0], &byte, 1) == 1;
    go_ = go[1];
    close(ready[0]);
    close(ready[1]);
    close(go[0]);
  }
  bool Ready() const { return ready_; }
  // Lets it do its part and waits for its end.
  bool Finish() {
    char byte = 'g';
    if (write(go_, &byte, 1) != 1) return false;
    close(go_);
    int status = 0;
    return waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ready_ = false;
};

void OpenAndClose(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) close(fd);
}

struct WatchCase {
  const char* what;
  bool holdsFromBefore;  // the other process has the file open before the watch begins
  std::function<void(const std::string& watched, const std::string& other, int held)> after;
  OpeningsSeen seen;
  bool inTheLook;  // a look at the processes just after the watch began finds it
};

// Each case: the other process acts after the watch began on WATCHED.LGD; the watch tells
// whether it opened or wrote the file, and what it cannot see (a descriptor held from before
// and left idle) the look at the processes sees.
TEST(OpeningWatch, SeesEveryOpeningAndWriteAfterItBeganAndTheLookSeesTheHoldersBefore) {
  const std::vector<WatchCase> cases = {
      {"nobody else", false, [](auto&, auto&, int) {}, OpeningsSeen::None, false},
      {"opened for reading and closed again", false,
       [](const std::string& watched, auto&, int) { OpenAndClose(watched); }, OpeningsSeen::Opened,
       false},
      {"opened for writing, written and closed", false,
       [](const std::string& watched, auto&, int) {
         const int fd = open(watched.c_str(), O_WRONLY | O_APPEND);
         if (fd >= 0 && write(fd, "x", 1) == 1) close(fd);
       },
       OpeningsSeen::Written, false},
      {"another file opened", false,
       [](auto&, const std::string& other, int) { OpenAndClose(other); }, OpeningsSeen::None,
       false},
      {"held from before and written through that descriptor", true,
       [](auto&, auto&, int held) {
         if (pwrite(held, "y", 1, 0) != 1) _exit(3);
       },
       OpeningsSeen::Written, true},
      {"held from before and left idle", true, [](auto&, auto&, int) {}, OpeningsSeen::None, true},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory directory("znu-openers");
    const std::string watched = directory / "WATCHED.LGD";
    const std::string other = directory / "OTHER.LGD";
    WriteFileBytes(watched, std::string(117 * 3, 'a'));
    WriteFileBytes(other, std::string(117, 'b'));
    OtherProcess process(c.holdsFromBefore ? watched : std::string(),
                         [&](int held) { c.after(watched, other, held); });
    ASSERT_TRUE(process.Ready());
    const int handle = open(watched.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(BeginOpeningWatch(handle));
    EXPECT_EQ(OpenInAnotherProcess(handle), c.inTheLook);
    // This process's own reading through its handle is no opening.
    char bytes[117];
    ASSERT_EQ(pread(handle, bytes, sizeof bytes, 0), 117);
    ASSERT_TRUE(process.Finish());
    EXPECT_EQ(OpeningsSinceWatchBegan(handle), c.seen);
    EndOpeningWatch();
    EXPECT_EQ(OpeningsSinceWatchBegan(handle), OpeningsSeen::NotWatched);
    close(handle);
  }
}

// Every file its own watch: an opening of one counts for it alone; a new watch on a file starts
// afresh and leaves the others' on; ending one leaves the others watched.
TEST(OpeningWatch, EachFileHasAWatchOfItsOwn) {
  TemporaryDirectory directory("znu-openers");
  const std::string first = directory / "FIRST.LGD";
  const std::string second = directory / "SECOND.LGD";
  WriteFileBytes(first, std::string(117, 'a'));
  WriteFileBytes(second, std::string(117, 'b'));
  const int firstHandle = open(first.c_str(), O_RDONLY);
  const int secondHandle = open(second.c_str(), O_RDONLY);
  ASSERT_GE(firstHandle, 0);
  ASSERT_GE(secondHandle, 0);
  ASSERT_TRUE(BeginOpeningWatch(firstHandle));
  ASSERT_TRUE(BeginOpeningWatch(secondHandle));
  OtherProcess opensFirst({}, [&](int) { OpenAndClose(first); });
  ASSERT_TRUE(opensFirst.Finish());
  EXPECT_EQ(OpeningsSinceWatchBegan(firstHandle), OpeningsSeen::Opened);
  EXPECT_EQ(OpeningsSinceWatchBegan(secondHandle), OpeningsSeen::None);
  // Begun again: the first one's openings before do not count.
  ASSERT_TRUE(BeginOpeningWatch(firstHandle));
  EXPECT_EQ(OpeningsSinceWatchBegan(firstHandle), OpeningsSeen::None);
  EndOpeningWatchOn(firstHandle);
  EXPECT_EQ(OpeningsSinceWatchBegan(firstHandle), OpeningsSeen::NotWatched);
  OtherProcess opensSecond({}, [&](int) { OpenAndClose(second); });
  ASSERT_TRUE(opensSecond.Finish());
  EXPECT_EQ(OpeningsSinceWatchBegan(secondHandle), OpeningsSeen::Opened);
  EndOpeningWatch();
  EXPECT_EQ(OpeningsSinceWatchBegan(secondHandle), OpeningsSeen::NotWatched);
  close(firstHandle);
  close(secondHandle);
}

// One look at the processes for many watched files (LookAtWatchedFiles) tells of each what a
// look of its own now would, as long as its watch has seen nobody since: a file held from
// before its watch, one opened since (before the look or after it, closed again or not) and
// one whose watch began after the look are never taken as unheld.
TEST(OpeningWatch, OneLookServesEveryFileWatchedBeforeIt) {
  struct LookCase {
    const char* what;
    bool holdsFromBefore;     // another process has it open before its watch begins
    bool opensBeforeTheLook;  // another process opens it (and closes it) after the watch began
    bool opensAfterTheLook;   // ... after the look
    bool watchedAfterTheLook;
    bool unheld;
  };
  const std::vector<LookCase> cases = {
      {"nobody else", false, false, false, false, true},
      {"held from before its watch", true, false, false, false, false},
      {"opened and closed between its watch and the look", false, true, false, false, false},
      {"opened and closed after the look", false, false, true, false, false},
      {"watched only after the look", false, false, false, true, false},
  };
  TemporaryDirectory directory("znu-openers");
  std::vector<std::string> paths;
  std::vector<int> handles;
  std::vector<std::unique_ptr<OtherProcess>> holders;
  // The other processes first: one forked later would hold this process's descriptors too.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    paths.push_back(directory / ("F" + std::to_string(i) + ".LGD"));
    WriteFileBytes(paths.back(), std::string(117, 'a'));
    holders.push_back(std::make_unique<OtherProcess>(
        cases[i].holdsFromBefore ? paths.back() : std::string(), [](int) {}));
    ASSERT_TRUE(holders.back()->Ready());
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    handles.push_back(open(paths[i].c_str(), O_RDONLY));
    ASSERT_GE(handles.back(), 0);
    if (!cases[i].watchedAfterTheLook) {
      ASSERT_TRUE(BeginOpeningWatch(handles.back()));
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].opensBeforeTheLook) OpenAndClose(paths[i]);
  }
  LookAtWatchedFiles();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].opensAfterTheLook) OpenAndClose(paths[i]);
    if (cases[i].watchedAfterTheLook) {
      ASSERT_TRUE(BeginOpeningWatch(handles[i]));
    }
  }
  // The openings above are this process's own, which count as any other's: one process's
  // descriptors are what the watch cannot tell from another's.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(UnheldSinceWatchBegan(handles[i]), cases[i].unheld);
  }
  EndOpeningWatch();
  EXPECT_FALSE(UnheldSinceWatchBegan(handles[0])) << "no watch: cannot tell";
  for (std::unique_ptr<OtherProcess>& holder : holders) ASSERT_TRUE(holder->Finish());
  for (int handle : handles) close(handle);
}

// Where no watch can be had (the limit of watches reached), the caller is told so and nothing
// claims to watch.
TEST(OpeningWatch, NoWatchWhereTheSystemRefusesOne) {
  TemporaryDirectory directory("znu-openers");
  const std::string path = directory / "DATA.LGD";
  WriteFileBytes(path, std::string(117, 'a'));
  const int handle = open(path.c_str(), O_RDONLY);
  ASSERT_GE(handle, 0);
  FileCalls.inotify_add_watch = [](int, const char*, uint32_t) { return errno = ENOSPC, -1; };
  const bool begun = BeginOpeningWatch(handle);
  FileCalls = SystemFileCalls;
  EXPECT_FALSE(begun);
  EXPECT_EQ(OpeningsSinceWatchBegan(handle), OpeningsSeen::NotWatched);
  close(handle);
}

}  // namespace
