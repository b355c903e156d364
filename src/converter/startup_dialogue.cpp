#include "converter/startup_dialogue.h"

#include <cstdint>

#include "console/console_screen.h"
#include "console/poll_key.h"
#include "console/run_error.h"
#include "console/start_console.h"
#include "console/texts.h"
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

Text WaitForKey(Text (*poll)()) {
  Text key;
  do {
    key = poll();
  } while (key.empty());
  return key;
}
}  // namespace

void ShowIntro() {
  SetColours(15, 0);
  ClearScreen();
  std::int16_t row = 0;
  std::int16_t column = 0;
  IntroScreen(row, column);
  WaitForKey(PollKey);
}

void StartupDialogue() {
  // The intro and the window only ask for a key: a run ended while they show leaves neither.
  KeepLastScreen(false);
  ShowIntro();
  ClearScreen();
  OpenWindow(ConfirmTop, ConfirmLeft, ConfirmHeight, ConfirmWidth, ConfirmAttribute, ConfirmStyle,
             ConfirmShadow, ConfirmExplode);
  SetColours(15, 4);
  MoveCursor(10, 16);
  PrintText("All your old Log Book Data Files Will Be Updated", true);
  MoveCursor(12, 16);
  PrintText(" Press ESC to abort or any other key to update", true);
  // An ESC that came with more bytes at once still means ESC: the answer is never "yes" by
  // accident.
  Text answer = UpperCase(WaitForKey(PollAnswerKey));
  if (CompareText(answer, CharText(EscapeCode))) {
    CloseWindow();
    SetColours(15, 0);
    ClearScreen();
    EndProgram();
  }
  CloseWindow();
  KeepLastScreen(true);
  // The window is gone from the terminal before the first file is touched.
  FlushScreen();
}
