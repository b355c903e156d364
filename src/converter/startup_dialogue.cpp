#include "converter/startup_dialogue.h"

#include <cstdint>

#include "console/console_screen.h"
#include "console/poll_key.h"
#include "console/run_error.h"
#include "console/run_interruption.h"
#include "console/start_console.h"
#include "console/stderr_words.h"
#include "console/texts.h"
#include "converter/screen_words.h"
#include "screen/intro_screen.h"
#include "screen/window.h"

namespace {
// The confirmation window: rows 8-14, columns 10-69, yellow on red, double frame, shadow to the
// left and below, growing from its centre.
constexpr std::int16_t ConfirmTop = 8;
constexpr std::int16_t ConfirmLeft = 10;
constexpr std::int16_t ConfirmHeight = 7;
constexpr std::int16_t ConfirmWidth = 60;
constexpr std::int16_t ConfirmAttribute = 78;
constexpr std::int16_t ConfirmStyle = 2;
constexpr std::int16_t ConfirmShadow = 1;
constexpr std::int16_t ConfirmExplode = 1;

constexpr int EscapeCode = 27;

// The window's last row and column (frame included): the question is answered only while all
// of it can be read.
constexpr int ConfirmBottom = ConfirmTop + ConfirmHeight - 1;
constexpr int ConfirmRight = ConfirmLeft + ConfirmWidth - 1;

enum class Answer { Yes, No };

bool MeansNo(const Text& key) {
  return CompareText(UpperCase(key), CharText(EscapeCode)) || IsGetOutKey(key);
}

// Waits for the window's answer. Only a key pressed while the whole window is on the terminal
// answers it: keys typed before it was drawn (a second Enter typed with the one that ended the
// intro), and before it became whole again after the terminal was too small, are thrown away;
// a key pressed while part of it is hidden answers nothing. Several keys arriving in one burst
// (a paste without the bracketed-paste marks, keys hit together) are thrown away too. An ESC
// that came with more bytes at once still means ESC, and so do the keys that get a Linux user
// out, whether the window is whole or not: the answer is never "yes" by accident.
Answer AnswerTheWindow() {
  SetQuestionArea(ConfirmTop, ConfirmLeft, ConfirmBottom, ConfirmRight);
  FlushScreen();
  bool whole = !QuestionAreaHidden();
  // Typed before the window was drawn.
  if (whole) DiscardTypedAheadKeys();
  while (true) {
    FlushScreen();
    const bool wholeNow = !QuestionAreaHidden();
    // Waiting when the window became whole again: typed while it could not be read.
    if (wholeNow && !whole) DiscardTypedAheadKeys();
    whole = wholeNow;
    const Text key = PollAnswerKey();
    if (key.empty()) continue;
    if (MeansNo(key)) break;
    if (!whole || QuestionAreaHidden()) continue;
    if (KeyCameInABurst()) {
      if (ThrowAwayBurst()) break;
      continue;
    }
    ClearQuestionArea();
    return Answer::Yes;
  }
  ClearQuestionArea();
  return Answer::No;
}

Text WaitForKey(Text (*poll)()) {
  Text key;
  do {
    key = poll();
  } while (key.empty());
  return key;
}

// ESC in the window, or a key to get out: nothing is searched, read or written.
[[noreturn]] void AbandonRun() {
  SetColours(15, 0);
  ClearScreen();
  EndProgram(ExitStatusSomethingToUpdate);
}

// The intro's key, which is consumed.
Text ShowIntroAndWait() {
  SetColours(15, 0);
  ClearScreen();
  std::int16_t row = 0;
  std::int16_t column = 0;
  IntroScreen(row, column);
  return WaitForKey(PollKey);
}
}  // namespace

void StartupDialogue() {
  // The intro and the window only ask for a key: a run ended while they show leaves neither.
  KeepLastScreen(false);
  // Ended here (ESC, a key to get out, the end of the input), the run leaves every file as it
  // was: not done.
  SetPlannedEndStatus(ExitStatusSomethingToUpdate);
  // A script whose input ends here (standard input /dev/null or a pipe that runs dry) learns
  // why the run ended.
  SetPlannedEndLine(InputEndedBeforeConfirmationLine);
  SayNothingChangedOnSignal(true);
  // Ctrl+C, Ctrl+\ and Ctrl+D get the user out at the intro too (any other key goes on).
  if (IsGetOutKey(ShowIntroAndWait())) AbandonRun();
  ClearScreen();
  OpenWindow(ConfirmTop, ConfirmLeft, ConfirmHeight, ConfirmWidth, ConfirmAttribute, ConfirmStyle,
             ConfirmShadow, ConfirmExplode);
  SetColours(15, 4);
  MoveCursor(10, 16);
  PrintText(ConfirmationLine, true);
  MoveCursor(12, 16);
  PrintText(ConfirmationPromptLine, true);
  if (AnswerTheWindow() == Answer::No) {
    CloseWindow();
    AbandonRun();
  }
  CloseWindow();
  SetPlannedEndLine(nullptr);
  KeepLastScreen(true);
  // The window is gone from the terminal before the first file is touched.
  FlushScreen();
}
