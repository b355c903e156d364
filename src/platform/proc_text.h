// Reading the small text files of /proc whole.
#pragma once

#include <string>

// The whole of a small file of /proc (empty when it cannot be read).
std::string ProcText(const std::string& path);
