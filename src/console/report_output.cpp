#include "console/report_output.h"

#include "platform/clock.h"
#include "platform/key_input.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {
// Keys typed during this pause (and before it) do not answer the report's question.
constexpr int ReportPauseMilliseconds = 500;
// How long one wait for the answer lasts before the screen is drawn again (after a resize).
constexpr int ReportKeyWaitMilliseconds = 200;

void (*ScreenOutput)(char) = nullptr;
}  // namespace

void SetReportScreenOutput(void (*writeCharacter)(char)) {
  ScreenOutput = writeCharacter;
}

void WriteReportText(std::string_view text) {
  // Standard output that is the terminal is the program's screen; redirected, it is a file.
  if (ScreenOutput != nullptr && TerminalActive() && StandardOutputIsTerminal()) {
    for (char character : text) ScreenOutput(character);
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
  KeyRead key = ReadTerminalKey(0);
  while (key.status == KeyReadStatus::Key) key = ReadTerminalKey(0);
  // A resize interrupts the wait; the screen is then drawn again for the new size.
  while (key.status == KeyReadStatus::NoKey) {
    ShowScreen();
    key = ReadTerminalKey(ReportKeyWaitMilliseconds);
  }
}
