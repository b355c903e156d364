// The program's prompts in tmux, answered as a user answers them: the intro waited for, then
// the confirmation window waited for before its key (a key typed before it shows is thrown
// away), and bytes sent as a terminal sends them.
#pragma once

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/processes.h"
#include "support/tmux_session.h"

inline constexpr char WindowPrompt[] = "Press ESC to abort or any other key to update";
inline constexpr char IntroTitle[] = "UPDATING YOUR ZORNIB DATABASE FILES";

inline void WaitForIntro(const TmuxSession& session) {
  ASSERT_TRUE(session.WaitForText(IntroTitle)) << session.Capture().Text();
}

inline void WaitForWindow(const TmuxSession& session) {
  ASSERT_TRUE(session.WaitForText(WindowPrompt)) << session.Capture().Text();
}

// The intro, a key for it, the window, and the key that starts the update.
inline void ConfirmTheUpdate(const TmuxSession& session) {
  WaitForIntro(session);
  session.SendText("x");
  WaitForWindow(session);
  session.SendText("y");
}

// ConfirmTheUpdate with the key named (tmux's key names), giving the program's process id as
// found while the window is shown; 0, and the update not confirmed, when it cannot be found.
inline int ConfirmTheUpdateOfProgram(const TmuxSession& session, const std::string& key = "y") {
  WaitForIntro(session);
  session.SendText("x");
  WaitForWindow(session);
  const int pid = ProgramPid(session.PanePid());
  if (pid > 0) session.SendKeys({key});
  return pid;
}

// Bytes as the terminal would send them, in one write.
inline void SendBytes(const TmuxSession& session, const std::string& bytes) {
  std::vector<std::string> arguments = {"send-keys", "-H"};
  static const char Digits[] = "0123456789abcdef";
  for (unsigned char byte : bytes)
    arguments.push_back(std::string{Digits[byte >> 4], Digits[byte & 15]});
  session.Tmux(arguments);
}
