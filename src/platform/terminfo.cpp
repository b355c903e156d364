#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

#include "platform/key_input.h"

std::string TerminfoString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

void RegisterTerminfoKeys() {
  struct KeyCapability {
    const char* name;
    int scanCode;
  };
  // Plain keys only: the modified forms are decoded from their xterm shape, which is the same
  // on every terminal that sends them, while the numbering of kf13 and up differs between them.
  constexpr KeyCapability Capabilities[] = {
      {"kf1", 59},   {"kf2", 60},   {"kf3", 61},   {"kf4", 62},   {"kf5", 63},   {"kf6", 64},
      {"kf7", 65},   {"kf8", 66},   {"kf9", 67},   {"kf10", 68},  {"kf11", 133}, {"kf12", 134},
      {"khome", 71}, {"kcuu1", 72}, {"kpp", 73},   {"kcub1", 75}, {"kcuf1", 77}, {"kend", 79},
      {"kcud1", 80}, {"knp", 81},   {"kich1", 82}, {"kdch1", 83}, {"kcbt", 15},
  };
  for (const KeyCapability& capability : Capabilities) {
    std::string sequence = TerminfoString(capability.name);
    if (!sequence.empty())
      AddKeySequence(sequence, std::string{'\0', static_cast<char>(capability.scanCode)});
  }
}
