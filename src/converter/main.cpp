// znupdat: upgrades the logbook's *.LGD data files in the current directory to the new layout.
#include "console/start_console.h"
#include "converter/check_mode.h"
#include "converter/command_line.h"
#include "converter/main_flow.h"

int main(int argc, char** argv) {
  int exitStatus = 0;
  switch (HandleCommandLine(argc, argv, &exitStatus)) {
    case CommandLineAction::End:
      return exitStatus;
    case CommandLineAction::Check:
      RunCheck();
    case CommandLineAction::Run:
      break;
  }
  StartConsole();
  RunConverter();
}
