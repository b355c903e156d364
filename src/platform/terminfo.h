// The terminal's description (terminfo), once the presenter has loaded it.
#pragma once

#include <string>

// The string capability (such as "rmcup"), empty when the terminal has none.
std::string TerminfoString(const char* name);

// The parameterised string capability (such as "cup" or "setaf") with its parameters filled in
// and any padding left out, empty when the terminal has none.
std::string TerminfoWithParameters(const char* name, int first, int second = 0);

// Tells the key decoder the sequences the terminal's description gives for the keys the
// program knows (function keys, cursor and editing keys, Shift+Tab).
void RegisterTerminfoKeys();
