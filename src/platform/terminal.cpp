// Headless placeholder until the ncursesw presenter lands: the buffer stays in memory.
#include "platform/terminal.h"

bool StartTerminal() { return false; }
bool TerminalActive() { return false; }
void ShowScreen() {}
void SetTerminalCursor(int, int) {}
void StopTerminal() {}
