#include "console/start_console.h"

#include "console/console_screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/text_buffer.h"

void StartConsole() {
  // Handling first: a signal while the terminal is taken over must still give it back.
  InstallSignalHandling();
  StartTerminal();
  ResetTextBuffer();
  ResetConsoleState();
}

void StopConsole() {
  StopTerminal();
}
