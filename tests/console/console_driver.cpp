// A small program over the console services for the terminal tests:
//   console_driver colours [pid-file]  prints in several colours, scrolls, waits for a key
//   console_driver keys [pid-file]     shows each key's code as hex until 'q'
//   console_driver report              raises RunError 5 through MoveCursor
// The pid file, when given, is written once the screen is up.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "console/console_screen.h"
#include "console/poll_key.h"
#include "console/start_console.h"

namespace {

void WritePidFile(int argc, char** argv) {
  if (argc < 3) return;
  std::ofstream(argv[2]) << getpid() << "\n";
}

Text WaitForKey() {
  Text key;
  while ((key = PollKey()).empty()) {
  }
  return key;
}

void Colours() {
  SetColours(15, 1);
  ClearScreen();
  // 30 numbered lines: rows 1-24 scroll, so lines 1-6 scroll away.
  for (int line = 1; line <= 30; ++line) {
    SetColours(line % 16, (line / 3) % 8);
    PrintText("Line " + std::to_string(line), true);
  }
  SetColours(14, 4);
  PrintText("Box \xC9\xCD\xBB \xB0\xB1\xB2\xDB", false);
  SetColours(31, 0);
  PrintText("Blink", false);
  MoveCursor(25, 1);
  SetColours(0, 7);
  PrintText("Row 25", false);
  MoveCursor(25, 75);
  SetColours(15, 4);
  PrintText("Wrapped text", false);  // does not fit: goes to column 1 of row 24 after a scroll
  PrintText("", false);
  WaitForKey();
}

void Keys() {
  SetColours(7, 0);
  ClearScreen();
  PrintText("Keys:", true);
  while (true) {
    Text key = WaitForKey();
    if (key == "q") break;
    std::string hex;
    char digits[4];
    for (unsigned char byte : key) {
      std::snprintf(digits, sizeof digits, "%02X ", byte);
      hex += digits;
    }
    PrintText(hex, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "colours";
  StartConsole();
  WritePidFile(argc, argv);
  if (mode == "colours") Colours();
  if (mode == "keys") Keys();
  if (mode == "report") {
    PrintText("Before the report", true);
    MoveCursor(26, 1);
  }
  StopConsole();
  return 0;
}
