#include "console/report_output.h"

#include "console/console_screen.h"
#include "console/poll_key.h"
#include "platform/clock.h"
#include "platform/key_input.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {
// Keys typed during this pause (and before it) do not answer the report's question.
constexpr int ReportPauseMilliseconds = 500;
}  // namespace

void WriteReportText(const std::string& text) {
  // Standard output that is the terminal is the program's screen; redirected, it is a file.
  if (TerminalActive() && StandardOutputIsTerminal()) {
    for (char character : text) WriteDosCharacter(character);
    ShowScreen();
    return;
  }
  WriteStandardOutput(text.data(), text.size());
}

bool ReportWaitsForKey() {
  // The key is read through the program's screen; without it (the check mode, a headless run)
  // nobody is asked.
  return TerminalActive() && StandardInputIsTerminal() && StandardOutputIsTerminal();
}

void WaitForReportKey() {
  ShowScreen();
  PauseMilliseconds(ReportPauseMilliseconds);
  DiscardPendingKeyBytes();
  KeyRead key{KeyReadStatus::NoKey, ""};
  while ((key = ReadTerminalKey(0)).status == KeyReadStatus::Key) {
  }
  // A resize interrupts the wait; the screen is then drawn again for the new size.
  while (key.status == KeyReadStatus::NoKey) {
    ShowScreen();
    key = ReadTerminalKey(PollKeyWaitMilliseconds * 20);
  }
}
