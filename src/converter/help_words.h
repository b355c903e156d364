// The words of --help and --version, in this file and help_words.cpp. (The usage line after a
// wrong argument goes to standard error: stderr_words.h.)
#pragma once

#include <string_view>

// What --help writes: how the program is used, its keys, its safety, its options and its exit
// statuses.
extern const std::string_view HelpText;

// What --version writes: the program's name and version, and a line feed.
extern const std::string_view VersionText;
