#include "platform/terminfo.h"

#include <curses.h>
#include <term.h>

#include "platform/key_input.h"
#include "platform/scan_codes.h"

std::string TerminfoString(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

std::string TerminfoWithParameters(const char* name, int first, int second) {
  const std::string capability = TerminfoString(name);
  if (capability.empty()) return "";
  const char* filled = tiparm(capability.c_str(), first, second);
  if (filled == nullptr) return "";
  // Padding ("$<5>") is for terminals too slow to keep up; it is not part of what is sent.
  std::string text;
  for (const char* at = filled; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    text += *at;
  }
  return text;
}

void RegisterTerminfoKeys() {
  struct KeyCapability {
    const char* name;
    int scanCode;
  };
  // Plain keys only: the modified forms are decoded from their xterm shape, which is the same
  // on every terminal that sends them, while the numbering of kf13 and up differs between them.
  constexpr KeyCapability Capabilities[] = {
      {"kf1", ScanCode::F1},       {"kf2", ScanCode::F1 + 1},    {"kf3", ScanCode::F1 + 2},
      {"kf4", ScanCode::F1 + 3},   {"kf5", ScanCode::F1 + 4},    {"kf6", ScanCode::F1 + 5},
      {"kf7", ScanCode::F1 + 6},   {"kf8", ScanCode::F1 + 7},    {"kf9", ScanCode::F1 + 8},
      {"kf10", ScanCode::F1 + 9},  {"kf11", ScanCode::F11},      {"kf12", ScanCode::F11 + 1},
      {"khome", ScanCode::Home},   {"kcuu1", ScanCode::Up},      {"kpp", ScanCode::PageUp},
      {"kcub1", ScanCode::Left},   {"kcuf1", ScanCode::Right},   {"kend", ScanCode::End},
      {"kcud1", ScanCode::Down},   {"knp", ScanCode::PageDown},  {"kich1", ScanCode::Insert},
      {"kdch1", ScanCode::Delete}, {"kcbt", ScanCode::ShiftTab},
  };
  for (const KeyCapability& capability : Capabilities) {
    std::string sequence = TerminfoString(capability.name);
    if (!sequence.empty())
      AddKeySequence(sequence, std::string{'\0', static_cast<char>(capability.scanCode)});
  }
}
