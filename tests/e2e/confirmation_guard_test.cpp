// The confirmation window is the one guard before the files change: in tmux, every way a
// terminal can pass it without the user answering it (an unusable TERM, ESC with a key in one
// read, a character sent as two bytes, a paste) must leave every file as it was, and the
// terminal must show what the program does and leave nothing behind.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"
#include "support/wrapped_lines.h"

namespace {

constexpr int UnusableTerminalStatus = 78;

// Text pasted as a terminal pastes it: inside the paste marks when the program asked for them.
void Paste(const TmuxSession& session, const std::string& text) {
  session.Tmux({"set-buffer", "--", text});
  session.Tmux({"paste-buffer", "-p"});
}

TEST(ConfirmationGuard, TerminalThatCannotShowTheScreensTouchesNothing) {
  struct Case {
    const char* name;
    const char* setting;  // shell words that set TERM for the program
    const char* named;    // what the message must name
  };
  const Case cases[] = {
      {"dumb", "TERM=dumb; export TERM;", "TERM=dumb"},
      {"unknown", "TERM=foo; export TERM;", "TERM=foo"},
      {"unset", "unset TERM;", "TERM is not set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    const TemporaryDirectory messageDirectory("znu-guard-err");
    const std::string& messages = messageDirectory.path();
    TmuxOptions options = ProgramIn(files);
    options.command = {std::string(c.setting) + " exec '" + ZNUPDAT_BINARY + "' 2>'" + messages +
                       "/err'"};
    TmuxSession session(options);
    std::optional<int> status = session.WaitForExit();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, UnusableTerminalStatus);
    const std::string shown = ReadFileBytes(messages + "/err");
    // One line, broken at words to fit 80 columns.
    ExpectLinesFit80Columns(shown);
    const std::string message = JoinedLines(shown);
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_NE(message.find("TERM=xterm-256color znupdat"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    files.ExpectUnchanged();
  }
}

// ESC followed by a key in one read is what a fast typist or a slow link sends after ESC: at
// the window it aborts. Alt with a key in a form that cannot be mistaken still proceeds.
TEST(ConfirmationGuard, EscapeWithAKeyInOneReadAbortsAtTheWindow) {
  struct Case {
    const char* name;
    std::string bytes;
    bool proceeds;
  };
  const Case cases[] = {
      {"ESC q", "\x1bq", false},
      {"ESC y", "\x1by", false},
      {"ESC Enter", "\x1b\r", false},
      {"ESC F1", "\x1b\x1bOP", false},
      {"Alt+Q as CSI u", "\x1b[113;3u", true},
      {"Alt+Q as modifyOtherKeys", "\x1b[27;3;113~", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    TmuxSession session(ProgramIn(files));
    WaitForIntro(session);
    SendBytes(session, "\x1bq");  // at the intro the same bytes are one key, as any other
    WaitForWindow(session);
    SendBytes(session, c.bytes);
    if (c.proceeds) {
      ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
      session.SendKeys({"Enter"});
      ASSERT_TRUE(session.WaitForExit().has_value());
      files.ExpectConverted();
    } else {
      std::optional<int> status = session.WaitForExit();
      ASSERT_TRUE(status.has_value()) << session.Capture().Text();
      EXPECT_EQ(*status, 1);  // abandoned: the files are still to update
      files.ExpectUnchanged();
    }
  }
}

// Under LANG=C a UTF-8 terminal still sends é as two bytes: one keystroke, which ends the intro
// and leaves the window waiting (ESC then aborts; a second key there would have converted).
TEST(ConfirmationGuard, TwoByteCharacterUnderLangCIsOneKey) {
  DataFiles files;
  TmuxOptions options = ProgramIn(files);
  options.command = {"LANG=C LC_ALL=C exec '" + std::string(ZNUPDAT_BINARY) + "'"};
  TmuxSession session(options);
  WaitForIntro(session);
  SendBytes(session, "\xc3\xa9");
  WaitForWindow(session);
  session.SendKeys({"Escape"});
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << session.Capture().Text();
  EXPECT_EQ(*status, 1);
  files.ExpectUnchanged();
}

// A paste is not an answer: 1000 pasted characters at the intro leave the intro showing, and at
// the window leave the window showing; the keys typed afterwards still count.
TEST(ConfirmationGuard, PasteAnswersNeitherTheIntroNorTheWindow) {
  DataFiles files;
  TmuxSession session(ProgramIn(files));
  WaitForIntro(session);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
  Paste(session, text);
  session.SendKeys({"x"});
  WaitForWindow(session);
  Paste(session, text);
  session.SendKeys({"Escape"});
  std::optional<int> status = session.WaitForExit();
  ASSERT_TRUE(status.has_value()) << session.Capture().Text();
  EXPECT_EQ(*status, 1);
  files.ExpectUnchanged();
}

// Keys still unread when the program ends never reach the shell, where they would run as
// commands: what the shell reads after the program is recorded.
TEST(ConfirmationGuard, NothingTypedReachesTheShellAfterTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> keysAtWindow;
    std::vector<std::string> keysLater;  // sent once the keys at the window have been read
  };
  const Case cases[] = {
      {"ESC at the window, more keys typed with it", {"Escape", "rm -rf x", "Enter"}, {}},
      {"a burst at the window (no answer), then ESC", {"y", "echo typed", "Enter"}, {"Escape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    const TemporaryDirectory shellDirectory("znu-guard-shell");
    const std::string& shell = shellDirectory.path();
    TmuxOptions options;
    options.workingDirectory = files.Path();
    // After the program, read what the terminal holds for up to a second of quiet.
    options.command = {"'" + std::string(ZNUPDAT_BINARY) +
                       "'; stty -icanon -echo min 0 time 10; cat > '" + shell + "/leftover'; mv '" +
                       shell + "/leftover' '" + shell + "/read'"};
    TmuxSession session(options);
    WaitForIntro(session);
    session.SendKeys({"x"});
    WaitForWindow(session);
    session.SendKeys(c.keysAtWindow);
    if (!c.keysLater.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      session.SendKeys(c.keysLater);
    }
    const std::string leftover = ReadWhenThere(shell + "/read");
    ASSERT_TRUE(FileExists(shell + "/read")) << session.Capture().Text();
    EXPECT_EQ(leftover, "");
    files.ExpectUnchanged();
  }
}

// The window's key starts the conversion: from then on the window is not on the terminal. The
// program is stopped as soon as the scratch file of its one large file exists, and the terminal
// must by then show the cleared screen.
TEST(ConfirmationGuard, WindowIsGoneWhileTheFirstFileConverts) {
  DataFiles files({{"LARGE.LGD", 600000}});  // 70 MB
  TmuxOptions options = ProgramIn(files);
  // Run by the pane's shell: tmux would let its own stopped child go on at once.
  options.command = {"'" + std::string(ZNUPDAT_BINARY) + "'; true"};
  TmuxSession session(options);
  const int pid = ConfirmTheUpdateOfProgram(session, "Enter");
  ASSERT_GT(pid, 0);
  const std::string scratch = files.Path() + "/VUZ.TMP";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!FileExists(scratch) && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const bool converting = FileExists(scratch);
  bool windowGone =
      session.WaitUntil([](const PaneScreen& screen) { return !screen.Contains(WindowPrompt); },
                        std::chrono::seconds(10));
  const PaneScreen screen = session.Capture();
  kill(pid, SIGCONT);
  if (!converting) GTEST_SKIP() << "the conversion ended before the program could be stopped";
  EXPECT_TRUE(windowGone) << screen.Text();
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ", std::chrono::seconds(60)));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForExit().has_value());
}

// Ended by a signal at a prompt, the program leaves no prompt on the shell's screen; a screen
// that says what happened (the files updated so far) stays.
TEST(ConfirmationGuard, SignalLeavesNoPromptButKeepsAMeaningfulScreen) {
  struct Case {
    const char* name;
    int keysBefore;  // 0: at the intro, 1: at the window, 2: at the closing screen
    const char* gone;
    const char* kept;
  };
  const Case cases[] = {
      {"intro", 0, "PRESS ANY KEY", nullptr},
      {"window", 1, WindowPrompt, nullptr},
      {"closing screen", 2, nullptr, "A.LGD  UPDATED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFiles files;
    TmuxOptions options = ProgramIn(files);
    options.command = {"'" + std::string(ZNUPDAT_BINARY) + "'; echo ended $?"};
    TmuxSession session(options);
    WaitForIntro(session);
    if (c.keysBefore >= 1) {
      session.SendKeys({"x"});
      WaitForWindow(session);
    }
    if (c.keysBefore >= 2) {
      session.SendKeys({"x"});
      ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
    }
    const int pid = ProgramPid(session.PanePid());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(session.WaitForText("ended 143")) << session.Capture().Text();
    PaneScreen screen = session.Capture();
    if (c.gone) {
      EXPECT_FALSE(screen.Contains(c.gone)) << screen.Text();
      EXPECT_FALSE(screen.Contains(IntroTitle)) << screen.Text();
    }
    if (c.kept) {
      EXPECT_TRUE(screen.Contains(c.kept)) << screen.Text();
    }
  }
}

// At 80 x 24 the last row asks for a larger window and says the keys still work, as they do.
TEST(ConfirmationGuard, SmallWindowSaysTheKeysStillWork) {
  DataFiles files;
  TmuxOptions options = ProgramIn(files);
  options.rows = 24;
  TmuxSession session(options);
  ASSERT_TRUE(session.WaitForText("Please enlarge the window to 80 x 25 - the keys still work"))
      << session.Capture().Text();
  ASSERT_NO_FATAL_FAILURE(AbortAtTheWindow(session, files));
}

}  // namespace
