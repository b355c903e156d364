#include "console/start_console.h"

#include <cstdlib>
#include <string>

#include "console/console_screen.h"
#include "console/line_output.h"
#include "console/printable_text.h"
#include "console/report_output.h"
#include "console/run_error.h"
#include "console/stderr_words.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"

namespace {

// Says what is wrong with the terminal, in the one line the user gets, and ends.
[[noreturn]] void RefuseTerminal(TerminalStart start) {
  const char* type = std::getenv("TERM");
  WriteErrorLine(UnusableTerminalLine(start, PrintableText(type != nullptr ? type : "")));
  EndProgram(ExitStatusUnusableTerminal);
}

}  // namespace

void StartConsole() {
  // Handling first: a signal while the terminal is taken over must still give it back.
  InstallSignalHandling({RestoreTerminalAfterSignal, TerminalResized, GiveBackTerminalForSuspend,
                         TakeTerminalAfterResume});
  const TerminalStart start = StartTerminal();
  // Keys typed on a terminal that cannot show the screens would answer prompts nobody sees.
  if (start != TerminalStart::Started && StandardInputIsTerminal()) RefuseTerminal(start);
  ResetTextBuffer();
  ResetConsoleState();
  SetReportScreenOutput(WriteDosCharacter);
  RegisterEndStep(EndStage::GiveBackTerminal, StopConsole);
}

bool ScreenOnTerminal() {
  return TerminalActive();
}

void StopConsole() {
  StopTerminal();
}

void KeepLastScreen(bool keep) {
  KeepScreenAtEnd(keep);
}
