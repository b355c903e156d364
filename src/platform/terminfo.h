// The terminal's description (terminfo), once the presenter has loaded it.
#pragma once

#include <string>

// The string capability (such as "rmcup"), empty when the terminal has none.
std::string TerminfoString(const char* name);

// Tells the key decoder the sequences the terminal's description gives for the keys the
// program knows (function keys, cursor and editing keys, Shift+Tab).
void RegisterTerminfoKeys();
