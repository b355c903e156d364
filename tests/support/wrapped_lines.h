// What the program writes on its standard streams, as a reader takes it: lines of at most 80
// columns, a longer one broken at a blank between two words and continued on a line that
// begins with two blanks; a word longer than a line broken where the line is full, the line
// ending in a backslash, and continued after the two blanks without one.
#pragma once

#include <gtest/gtest.h>

#include <string>

// The columns a line takes: characters, not bytes.
inline std::size_t LineColumnsOf(const std::string& line) {
  std::size_t columns = 0;
  for (char byte : line) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return columns;
}

// Each line of the text fits 80 columns.
inline void ExpectLinesFit80Columns(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(start, stop - start);
    start = stop + 1;
    EXPECT_LE(LineColumnsOf(line), 80u) << "not broken to fit 80 columns:\n" << line;
  }
}

// The text with every broken line joined again: a line that begins with two blanks continues
// the one before it, after one blank, or, where that one ends in a backslash (a word broken in
// two), in its place.
inline std::string JoinedLines(const std::string& text) {
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    const bool ended = stop != std::string::npos;
    if (!ended) stop = text.size();
    const std::string line = text.substr(start, stop - start);
    start = stop + 1;
    if (line.rfind("  ", 0) == 0 && !joined.empty() && joined.back() == '\n') {
      joined.pop_back();
      if (!joined.empty() && joined.back() == '\\') {
        joined.pop_back();
      } else {
        joined += ' ';
      }
      joined += line.substr(2);
    } else {
      joined += line;
    }
    if (ended) joined += '\n';
  }
  return joined;
}
