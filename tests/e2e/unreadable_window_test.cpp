// The confirmation window is answered only while it can be read: on a terminal too small to
// show all of it (from the start, or shrunk while it is shown) the keys that would start the
// update answer nothing, the last row says how to answer, and the keys waiting when it is
// whole again are thrown away. A paste that comes without the bracketed-paste marks (tmux's
// paste-buffer without -p) is a burst of keys, never an answer.
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guard_session.h"
#include "gtest/gtest.h"

namespace {

constexpr char EnlargeToAnswer[] = "to 80 x 25 to answer - ESC gets out";

// Long enough for the program to have read a key and, had it taken it, begun the update of
// these few small files.
constexpr std::chrono::milliseconds TimeToAct{700};

TmuxOptions ProgramAtSize(const DataFiles& files, int columns, int rows) {
  TmuxOptions options = ProgramIn(files);
  options.columns = columns;
  options.rows = rows;
  return options;
}

bool ShowsEnlargeToAnswer(const PaneScreen& screen) {
  return screen.Contains(EnlargeToAnswer);
}

// Keys that would start the update on a whole window, each sent on its own.
const std::vector<std::string> YesKeys = {"Enter", "Space", "y", "F1"};

// The keys, one at a time, at a window the terminal does not show in full: each answers nothing.
void ExpectNoAnswerWhileHidden(const TmuxSession& session, const DataFiles& files) {
  for (const std::string& key : YesKeys) {
    SCOPED_TRACE(key);
    session.SendKeys({key});
    std::this_thread::sleep_for(TimeToAct);
    ASSERT_TRUE(session.Running()) << session.Capture().Text();
    files.ExpectUnchanged();
    EXPECT_TRUE(ShowsEnlargeToAnswer(session.Capture())) << session.Capture().Text();
  }
}

// Made whole again, the window answers the next key: "y" starts the update, which converts
// every file.
void ExpectAnswerOnceWhole(const TmuxSession& session, const DataFiles& files) {
  session.Resize(80, 25);
  WaitForWindow(session);
  EXPECT_FALSE(ShowsEnlargeToAnswer(session.Capture())) << session.Capture().Text();
  session.SendText("y");
  ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForExit().has_value());
  files.ExpectConverted();
}

// Started too small: 80 x 11 shows the window's top rows but not its prompt, 50 x 10 none of
// its text, 80 x 14 all but its bottom edge (the last row asks for a larger window), 68 x 25
// all but its right edge.
TEST(UnreadableWindow, KeysAnswerNothingUntilTheWindowIsWhole) {
  struct Case {
    int columns;
    int rows;
  };
  const Case cases[] = {{80, 11}, {50, 10}, {80, 14}, {68, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    DataFiles files;
    TmuxSession session(ProgramAtSize(files, c.columns, c.rows));
    ASSERT_TRUE(session.WaitForText("nlarge")) << session.Capture().Text();
    session.SendText("x");  // ends the intro, as at any size
    ASSERT_TRUE(session.WaitUntil(ShowsEnlargeToAnswer)) << session.Capture().Text();
    ASSERT_NO_FATAL_FAILURE(ExpectNoAnswerWhileHidden(session, files));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswerOnceWhole(session, files));
  }
}

// Shrunk while the window is shown, the window stops answering; ESC and Ctrl+C still get out.
TEST(UnreadableWindow, ShrunkWhileShownAnswersNothingButTheWayOut) {
  struct Case {
    const char* wayOut;  // nullptr: enlarge again and answer
  };
  const Case cases[] = {{nullptr}, {"Escape"}, {"C-c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wayOut ? c.wayOut : "enlarged and answered");
    DataFiles files;
    TmuxSession session(ProgramIn(files));
    WaitForIntro(session);
    session.SendText("x");
    WaitForWindow(session);
    session.Resize(80, 11);
    ASSERT_TRUE(session.WaitUntil(ShowsEnlargeToAnswer)) << session.Capture().Text();
    ASSERT_NO_FATAL_FAILURE(ExpectNoAnswerWhileHidden(session, files));
    if (c.wayOut == nullptr) {
      ASSERT_NO_FATAL_FAILURE(ExpectAnswerOnceWhole(session, files));
      continue;
    }
    session.SendKeys({c.wayOut});
    const std::optional<int> status = session.WaitForExit();
    ASSERT_TRUE(status.has_value()) << session.Capture().Text();
    EXPECT_EQ(*status, 1);
    files.ExpectUnchanged();
  }
}

// Keys typed while the window is hidden and still unread when it becomes whole again were not
// pressed at a window that could be read: they are thrown away. The program is held (SIGSTOP)
// while the keys are typed and the terminal enlarged, and goes on only once the keys wait in its
// terminal and the resize's SIGWINCH is pending for it: it then learns of the new size before it
// reads the keys (as a program that got no processor for a moment on a loaded machine does), so
// neither the hidden window nor a burst throws them away for it. A single key is no burst: only
// the discard on becoming whole again keeps it from answering.
TEST(UnreadableWindow, KeysWaitingWhenTheWindowIsWholeAgainAreThrownAway) {
  const std::vector<std::vector<std::string>> cases = {{"y"}, {"Enter"}, {"y", "Enter"}};
  for (const std::vector<std::string>& keys : cases) {
    SCOPED_TRACE(keys.front() + (keys.size() > 1 ? " " + keys.back() : ""));
    DataFiles files;
    TmuxOptions options = ProgramIn(files);
    // Run by the pane's shell: tmux would let its own stopped child go on at once.
    options.command = {"'" + std::string(ZNUPDAT_BINARY) + "'; echo ended $?; sleep 60"};
    TmuxSession session(options);
    WaitForIntro(session);
    session.SendText("x");
    WaitForWindow(session);
    const int pid = ProgramPid(session.PanePid());
    ASSERT_GT(pid, 0);
    session.Resize(80, 11);
    ASSERT_TRUE(session.WaitUntil(ShowsEnlargeToAnswer)) << session.Capture().Text();
    ASSERT_TRUE(StopProcess(pid));
    session.SendKeys(keys);
    ASSERT_TRUE(WaitForKeyReaching(pid, 0));
    session.Resize(80, 25);
    ASSERT_TRUE(WaitForSignalPending(pid, SIGWINCH));
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    WaitForWindow(session);
    std::this_thread::sleep_for(TimeToAct);
    EXPECT_FALSE(session.Capture().Contains("ended")) << session.Capture().Text();
    files.ExpectUnchanged();
    session.SendKeys({"Escape"});
    ASSERT_TRUE(session.WaitForText("ended 1")) << session.Capture().Text();
    files.ExpectUnchanged();
  }
}

// Text pasted by a terminal that does not mark pastes arrives as keys in one burst: it answers
// nothing, and a key pressed afterwards still does.
TEST(UnreadableWindow, UnbracketedPasteIsNoAnswer) {
  const std::vector<std::string> texts = {"yes", "\r\r", "hello world\r", "y y"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    DataFiles files;
    TmuxSession session(ProgramIn(files));
    WaitForIntro(session);
    session.SendText("x");
    WaitForWindow(session);
    session.Tmux({"set-buffer", "--", text});
    session.Tmux({"paste-buffer"});  // without -p: no paste marks, whatever the program asked
    std::this_thread::sleep_for(TimeToAct);
    ASSERT_TRUE(session.Running()) << session.Capture().Text();
    files.ExpectUnchanged();
    WaitForWindow(session);
    session.SendText("y");
    ASSERT_TRUE(session.WaitForText("PRESS ANY KEY ")) << session.Capture().Text();
    session.SendKeys({"Enter"});
    ASSERT_TRUE(session.WaitForExit().has_value());
    files.ExpectConverted();
  }
}

}  // namespace
