#include "console/start_console.h"

#include "console/console_screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"

void StartConsole() {
  StartTerminal();
  InstallSignalHandling();
  ResetTextBuffer();
  ResetConsoleState();
}

void StopConsole() {
  StopTerminal();
}
