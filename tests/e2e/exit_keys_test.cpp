// The keys a Linux user presses to get out get them out, in tmux, at every stage: Ctrl+C,
// Ctrl+\ and Ctrl+D at the intro or the window end the program untouched, Ctrl+Z suspends it
// and fg brings its screen back, at the closing screen they end it as any key does, and during
// the conversion Ctrl+C stops it with the file under way in its old layout (typed before the
// conversion begins, before its first file). Only a key pressed
// while the window is shown answers it.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"
#include "support/headless_run.h"

namespace {

constexpr int AbortedStatus = 1;  // every file is still to do
constexpr char ClosingPrompt[] = "PRESS ANY KEY ";

struct GetOutKey {
  const char* name;
  const char* bytes;
};
const GetOutKey GetOutKeys[] = {{"Ctrl+C", "\x03"}, {"Ctrl+\\", "\x1c"}, {"Ctrl+D", "\x04"}};

// At the intro and at the window each key ends the program as ESC at the window does: nothing
// changed or added, the status of an abandoned run, no prompt left on the screen and nothing
// typed handed to the shell.
TEST(ExitKeys, GetOutKeysAtTheIntroAndTheWindowChangeNothing) {
  for (bool atWindow : {false, true}) {
    for (const GetOutKey& key : GetOutKeys) {
      SCOPED_TRACE(std::string(key.name) + (atWindow ? " at the window" : " at the intro"));
      DataFiles files;
      ShellAroundProgram run(files);
      const TmuxSession& session = run.Session();
      WaitForIntro(session);
      if (atWindow) {
        session.SendKeys({"x"});
        WaitForWindow(session);
      }
      SendBytes(session, key.bytes);
      std::optional<int> status = run.Status();
      ASSERT_TRUE(status.has_value()) << session.Capture().Text();
      EXPECT_EQ(*status, AbortedStatus);
      EXPECT_EQ(run.LeftForTheShell(), "");
      EXPECT_TRUE(run.ShellGotLeftovers());
      const PaneScreen screen = session.Capture();
      EXPECT_FALSE(screen.Contains(WindowPrompt)) << screen.Text();
      EXPECT_FALSE(screen.Contains(IntroTitle)) << screen.Text();
      files.ExpectUnchanged();
    }
  }
}

// Ctrl+Z in an interactive shell: the job stops with the shell's screen back, fg shows the same
// screen again, and the keys keep their meaning afterwards (here ESC at the window). While it
// is stopped, the shell clears the program's screen (as a pager run meanwhile would do), so the
// whole screen must be drawn again.
TEST(ExitKeys, CtrlZSuspendsAndFgDrawsTheScreenAgain) {
  DataFiles files;
  TmuxSession session(InteractiveShellIn(files));
  ASSERT_NO_FATAL_FAILURE(StartTheProgramFromTheShell(session));
  WaitForIntro(session);
  for (const char* shown : {IntroTitle, WindowPrompt}) {
    SCOPED_TRACE(shown);
    if (shown == WindowPrompt) {
      session.SendKeys({"x"});
      WaitForWindow(session);
    }
    SendBytes(session, "\x1a");
    ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().Text();
    EXPECT_FALSE(session.Capture().Contains(shown)) << session.Capture().Text();
    session.SendText("printf '\\033[?1049h\\033[2J\\033[?1049l'; fg");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText(shown)) << session.Capture().Text();
    // The screen is whole again, not only the rows that changed.
    if (shown == WindowPrompt) {
      EXPECT_TRUE(session.Capture().Contains("All your old Log Book Data Files Will Be Updated"));
    } else {
      EXPECT_TRUE(session.Capture().Contains("PRESS ANY KEY")) << session.Capture().Text();
    }
  }
  session.SendKeys({"Escape"});
  // The fourth prompt: after the command and the two fg.
  ASSERT_TRUE(session.WaitUntil([](const PaneScreen& screen) {
    int prompts = 0;
    for (int row = 0; row < PaneScreen::Rows; ++row)
      prompts += screen.RowText(row).rfind("shell$", 0) == 0 ? 1 : 0;
    return prompts == 4;
  })) << session.Capture().Text();
  session.SendText("echo ended $?");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForText("ended " + std::to_string(AbortedStatus)))
      << session.Capture().Text();
  files.ExpectUnchanged();
}

// Ctrl+Z during the conversion stops the job as the shell's suspend key does; fg lets it go on,
// with its screen drawn again, and the run ends as if nothing had happened.
// Three large files, so that the key comes while one of them converts even where a file
// converts in a tenth of a second (a tmpfs): a run that went on to the end of its file before
// it stopped is caught between two files.
TEST(ExitKeys, CtrlZDuringTheConversionSuspendsAndFgGoesOn) {
  const std::vector<std::string> names = {"LARGE1.LGD", "LARGE2.LGD", "LARGE3.LGD"};
  constexpr std::size_t Records = 600000;
  // On a loaded machine the key can reach the program only after its last file is done: that
  // attempt proves nothing and starts afresh. A program that lets the conversion go on after
  // the key loses every attempt.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    DataFiles files({{names[0], Records}, {names[1], Records}, {names[2], Records}});
    TmuxSession session(InteractiveShellIn(files));
    ASSERT_NO_FATAL_FAILURE(StartTheProgramFromTheShell(session));
    ConfirmTheUpdate(session);
    const std::string scratch = files.Path() + "/VUZ.TMP";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!FileExists(scratch) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(FileExists(scratch)) << "no conversion was seen under way";
    SendBytes(session, "\x1a");
    ASSERT_TRUE(session.WaitForText("Stopped")) << session.Capture().Text();
    // Stopped in the middle of the run: a file under way, or one not yet converted.
    bool allDone = !FileExists(scratch);
    for (const std::string& name : names) {
      std::error_code error;
      const auto size = std::filesystem::file_size(files.Path() + "/" + name, error);
      allDone = allDone && !error && size == Records * 164;
    }
    if (allDone && attempt < 3) continue;
    EXPECT_FALSE(allDone) << "the run went on after Ctrl+Z";
    session.SendText("fg");
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForText(ClosingPrompt, std::chrono::seconds(60)))
        << session.Capture().Text();
    for (const std::string& name : names) {
      EXPECT_TRUE(session.Capture().Contains(name + "  UPDATED")) << session.Capture().Text();
    }
    session.SendKeys({"z"});
    files.ExpectConverted();
    return;
  }
}

// At the closing screen the keys to get out end the program as any key does: the files stay
// converted and the status is that of a finished run.
TEST(ExitKeys, GetOutKeysEndTheClosingScreen) {
  for (const GetOutKey& key : GetOutKeys) {
    SCOPED_TRACE(key.name);
    DataFiles files;
    ShellAroundProgram run(files);
    const TmuxSession& session = run.Session();
    ConfirmTheUpdate(session);
    ASSERT_TRUE(session.WaitForText(ClosingPrompt)) << session.Capture().Text();
    SendBytes(session, key.bytes);
    std::optional<int> status = run.Status();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(run.LeftForTheShell(), "");
    files.ExpectConverted();
  }
}

// Ctrl+C during the conversion of a large file: the run stops there. The large file is its old
// self byte for byte, its scratch file is gone, the files listed before it are converted, its
// line says so on the screen the shell keeps, standard error says what was done, and the
// status is 130. The program is held (SIGSTOP) while the key is typed and until the key's
// signal is pending for it, so that the key surely comes while the large file converts; on a
// machine so busy that the whole file was done before the hold took, the test starts afresh.
TEST(ExitKeys, CtrlCDuringTheConversionLeavesTheFileUnderWayOld) {
  for (int attempt = 1;; ++attempt) {
    DataFiles files({{"SMALL.LGD", 20}, {"LARGE.LGD", 600000}});  // 70 MB
    ShellAroundProgram run(files);
    const TmuxSession& session = run.Session();
    const int pid = ConfirmTheUpdateOfProgram(session);
    ASSERT_GT(pid, 0);
    const std::string scratch = files.Path() + "/VUZ.TMP";
    const bool caught = StopWhileALargeFileConverts(pid, scratch);
    SendBytes(session, "\x03");
    const bool reached = caught && WaitForKeyReaching(pid, SIGINT);
    kill(pid, SIGCONT);
    if (!caught) {
      ASSERT_LT(attempt, 3) << "the conversion was always over before the program was held";
      continue;
    }
    ASSERT_TRUE(reached) << "Ctrl+C never became a signal for the held program";
    std::optional<int> status = run.Status(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, 130);
    EXPECT_EQ(files.Now("LARGE.LGD"), files.Old("LARGE.LGD"));
    EXPECT_FALSE(FileExists(scratch));
    const PaneScreen screen = session.Capture();
    EXPECT_TRUE(screen.Contains("LARGE.LGD  INTERRUPTED - LEFT IN THE OLD LAYOUT"))
        << screen.Text();
    EXPECT_FALSE(screen.Contains(ClosingPrompt)) << screen.Text();
    const bool smallFirst = screen.Contains("SMALL.LGD  UPDATED");
    if (smallFirst) {
      EXPECT_EQ(files.Now("SMALL.LGD"), ReferenceConversion(files.Old("SMALL.LGD")));
    } else {
      EXPECT_EQ(files.Now("SMALL.LGD"), files.Old("SMALL.LGD"));
    }
    EXPECT_EQ(run.Errors(), std::string("znupdat: interrupted: ") +
                                (smallFirst ? "1 file updated" : "0 files updated") +
                                ", LARGE.LGD left in the old layout\n");
    EXPECT_EQ(run.LeftForTheShell(), "");
    return;
  }
}

// Whether the terminal the program reads its keys from makes Ctrl+C a signal now.
bool SignalKeysOn(int pid) {
  const std::string terminal =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0");
  const int fd = open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  termios modes{};
  const bool read = fd >= 0 && tcgetattr(fd, &modes) == 0;
  if (fd >= 0) close(fd);
  return read && (modes.c_lflag & ISIG) != 0;
}

// Ctrl+C or Ctrl+\ typed after the confirmation but before the conversion begins (while the
// run takes its lock and lists a large directory, the keys are still keys) stops the run before
// its first file, as the signal would: the status of the signal, the data file in its old
// layout, no lock file, and standard error says so. The program is held (SIGSTOP) from the
// moment its lock file is there until the key waits unread in its terminal; on a machine so
// busy that the conversion had begun before the hold took, the case starts afresh.
TEST(ExitKeys, GetOutKeysTypedBeforeTheConversionBeginsStopItBeforeTheFirstFile) {
  const struct {
    const char* name;
    const char* bytes;
    int status;
  } keys[] = {{"Ctrl+C", "\x03", 130}, {"Ctrl+\\", "\x1c", 131}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    for (int attempt = 1;; ++attempt) {
      DataFiles files({{"A.LGD", 20}});
      // Entries the run's one listing reads past after it has taken its lock.
      for (int i = 0; i < 60000; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "/F%05d.TXT", i);
        WriteFileBytes(files.Path() + name, "");
      }
      ShellAroundProgram run(files);
      const TmuxSession& session = run.Session();
      const int pid = ConfirmTheUpdateOfProgram(session);
      ASSERT_GT(pid, 0);
      const std::string lock = files.Path() + "/VUZ.LCK";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!FileExists(lock) && std::chrono::steady_clock::now() < deadline) {
      }
      ASSERT_TRUE(StopProcess(pid));
      const bool beforeTheConversion = FileExists(lock) && !SignalKeysOn(pid);
      SendBytes(session, key.bytes);
      const bool reached = beforeTheConversion && WaitForKeyReaching(pid, 0);
      kill(pid, SIGCONT);
      if (!beforeTheConversion) {
        ASSERT_LT(attempt, 3) << "the conversion had always begun before the program was held";
        continue;
      }
      ASSERT_TRUE(reached) << "the key never reached the held program's terminal";
      std::optional<int> status = run.Status(std::chrono::seconds(30));
      ASSERT_TRUE(status.has_value()) << session.Capture().Text();
      EXPECT_EQ(*status, key.status);
      EXPECT_TRUE(files.Now("A.LGD") == files.Old("A.LGD")) << "A.LGD changed";
      EXPECT_FALSE(FileExists(lock));
      EXPECT_FALSE(FileExists(files.Path() + "/VUZ.TMP"));
      const PaneScreen screen = session.Capture();
      EXPECT_TRUE(screen.Contains("A.LGD  INTERRUPTED - LEFT AS IT WAS")) << screen.Text();
      EXPECT_FALSE(screen.Contains(ClosingPrompt)) << screen.Text();
      EXPECT_EQ(run.Errors(), "znupdat: interrupted: 0 files updated, A.LGD left as it was\n");
      break;
    }
  }
}

// A signal from outside ends the program at once: at the intro or the window its last word on
// standard error is that nothing was changed; at the closing screen, where the work is done,
// it says nothing.
TEST(ExitKeys, SignalAtAPromptSaysNothingWasChanged) {
  for (int stage = 0; stage < 3; ++stage) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
      SCOPED_TRACE("stage " + std::to_string(stage) + " signal " + std::to_string(signalNumber));
      DataFiles files;
      ShellAroundProgram run(files);
      const TmuxSession& session = run.Session();
      WaitForIntro(session);
      if (stage >= 1) {
        session.SendKeys({"x"});
        WaitForWindow(session);
      }
      if (stage == 2) {
        session.SendKeys({"y"});
        ASSERT_TRUE(session.WaitForText(ClosingPrompt)) << session.Capture().Text();
      }
      const int pid = ProgramPid(session.PanePid());
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, signalNumber), 0);
      std::optional<int> status = run.Status();
      ASSERT_TRUE(status.has_value()) << session.Capture().Text();
      EXPECT_EQ(*status, 128 + signalNumber);
      if (stage < 2) {
        EXPECT_EQ(run.Errors(), "znupdat: interrupted: nothing was changed\n");
        files.ExpectUnchanged();
      } else {
        EXPECT_EQ(run.Errors(), "");
        files.ExpectConverted();
      }
    }
  }
}

// The program run without a terminal in the files' directory, the keys on a pipe for its
// standard input, or standard input /dev/null.
HeadlessEnd RunWithoutATerminal(const DataFiles& files, const std::string& keys,
                                bool inputFromDevNull = false) {
  HeadlessOptions options;
  options.binary = ZNUPDAT_BINARY;
  options.directory = files.Path();
  options.inputFromDevNull = inputFromDevNull;
  options.keys = keys;
  return RunHeadless(options);
}

// Without a terminal the keys come from a file or a pipe in the order given, typed-ahead keys
// included, and the keys to get out keep their meaning; Ctrl+Z there is passed over.
TEST(ExitKeys, KeysFromAPipeKeepTheirOrder) {
  struct Case {
    const char* name;
    std::string keys;
    bool converts;
  };
  const Case cases[] = {
      {"Ctrl+C at the intro", "\x03xy\r", false},
      {"Ctrl+D at the window", "x\x04y\r", false},
      {"Ctrl+\\ at the window", "x\x1c\r", false},
      {"two keys typed ahead answer both screens", "\r\r\r", true},
      {"Ctrl+Z is passed over", "x\x1ay\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    HeadlessEnd end = RunWithoutATerminal(files, c.keys);
    ASSERT_TRUE(end.exited) << DescribeEnd(end);
    EXPECT_EQ(end.status, c.converts ? 0 : AbortedStatus);
    if (c.converts) {
      files.ExpectConverted();
    } else {
      files.ExpectUnchanged();
    }
  }
}

// Without a terminal, input that ends before the update is confirmed (standard input
// /dev/null, a pipe that runs dry at the intro or the window) ends the run untouched with
// status 1, nothing on standard output, and one line on standard error that tells a script why;
// input that ends at the closing screen, the update done, says nothing more. TERM names a
// terminal type it knows, as in a user's environment: without a terminal it changes nothing.
TEST(ExitKeys, InputEndingBeforeTheAnswerIsSaidOnStandardError) {
  const char* const shellTerminal = std::getenv("TERM");
  const std::string kept = shellTerminal != nullptr ? shellTerminal : "";
  setenv("TERM", "xterm", 1);
  const std::string line =
      "znupdat: the input ended before the update was confirmed; nothing was changed\n";
  struct Case {
    const char* name;
    bool devNull;
    std::string keys;
    bool converts;
  };
  const Case cases[] = {
      {"standard input /dev/null", true, "", false},
      {"an empty pipe", false, "", false},
      {"the intro's key only", false, "x", false},
      {"the answer given, the closing key not", false, "xy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    HeadlessEnd end = RunWithoutATerminal(files, c.keys, c.devNull);
    ASSERT_TRUE(end.exited) << DescribeEnd(end);
    EXPECT_EQ(end.output, "");
    if (c.converts) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(end.errors, "");
      files.ExpectConverted();
    } else {
      EXPECT_EQ(end.status, AbortedStatus);
      EXPECT_EQ(end.errors, line);
      files.ExpectUnchanged();
    }
  }
  if (shellTerminal != nullptr) {
    setenv("TERM", kept.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

// Keys typed before the window is on the terminal do not answer it: two Enters typed before the
// program has drawn anything end the intro (a key typed ahead does, as ever) and leave the
// window waiting for a key of its own.
TEST(ExitKeys, KeysTypedBeforeTheWindowDoNotAnswerIt) {
  struct Case {
    const char* name;
    std::string typedAhead;
  };
  const Case cases[] = {
      {"two Enters", "\r\r"},
      {"Enter and y", "\ry"},
      {"a key and ESC", "xq\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    // The keys are typed while the shell still sleeps: they wait in the terminal before the
    // program starts.
    ShellAroundProgram run(files, "sleep 1; ");
    const TmuxSession& session = run.Session();
    SendBytes(session, c.typedAhead);
    WaitForWindow(session);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(session.Capture().Contains(WindowPrompt)) << session.Capture().Text();
    EXPECT_FALSE(run.Status(std::chrono::milliseconds(0)).has_value());
    session.SendKeys({"Escape"});
    std::optional<int> status = run.Status();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, AbortedStatus);
    files.ExpectUnchanged();
  }
}

}  // namespace
