#include "console/start_console.h"

#include <cstdlib>
#include <string>

#include "console/console_screen.h"
#include "console/line_output.h"
#include "console/printable_text.h"
#include "console/report_output.h"
#include "console/run_error.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"

namespace {

// What is wrong with the terminal, in the words of the one line the user gets.
std::string TerminalProblem(TerminalStart start) {
  const char* type = std::getenv("TERM");
  std::string named = "TERM=" + PrintableText(type != nullptr ? type : "");
  switch (start) {
    case TerminalStart::NoType:
      return "TERM is not set";
    case TerminalStart::UnknownType:
      return named + " is a terminal type with no description installed here";
    case TerminalStart::CannotDraw:
      return named + " is a terminal type that cannot place the cursor";
    default:
      return "there is no terminal to draw on (" + named + ")";
  }
}

[[noreturn]] void RefuseTerminal(TerminalStart start) {
  WriteErrorLine("znupdat: cannot show its screens: " + TerminalProblem(start) +
                 "; nothing was changed. Start it with a terminal type it knows, for "
                 "example: TERM=xterm-256color znupdat");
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
