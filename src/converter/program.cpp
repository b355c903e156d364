#include "converter/program.h"

#include "console/printable_text.h"
#include "console/run_error.h"
#include "console/start_console.h"
#include "converter/check_mode.h"
#include "converter/command_line.h"
#include "converter/main_flow.h"
#include "converter/revert_mode.h"

void RunProgram(int argumentCount, const char* const* arguments) {
  // Before anything opens a file or may run out of memory.
  PrepareFatalErrorReport();
  // Names are shown as the user's terminal shows text, whatever the mode.
  UseTheLocalesCharacterSet();
  int exitStatus = 0;
  switch (HandleCommandLine(argumentCount, arguments, &exitStatus)) {
    case CommandLineAction::End:
      EndProgram(exitStatus);
    case CommandLineAction::Check:
      RunCheck();
    case CommandLineAction::Revert:
      RunRevert(RevertAction::Revert);
    case CommandLineAction::RevertCheck:
      RunRevert(RevertAction::Check);
    case CommandLineAction::Run:
      break;
  }
  StartConsole();
  RunConverter();
}
