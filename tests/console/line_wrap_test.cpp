#include "console/line_wrap.h"

#include <clocale>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/wrapped_lines.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The further lines joined back to the first, as a reader of the output does (JoinedLines);
// each of them begins with two blanks.
std::string Joined(const std::string& wrapped) {
  const std::vector<std::string> parts = Lines(wrapped);
  for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i].rfind("  ", 0), 0u) << parts[i];
  return JoinedLines(wrapped);
}

TEST(LineWrap, LinesFitAndJoinBackToTheLine) {
  const std::string summary =
      "Summary: 4 listed, 1 to update, 1 empty, 1 up to date; a run stops at Portable.LGD "
      "(error 75).";
  const std::string refusal =
      "znupdat: cannot show its screens: TERM=foo is a terminal type with no description "
      "installed here; nothing was changed. Start it with a terminal type it knows, for "
      "example: TERM=xterm-256color znupdat";
  struct Case {
    const char* name;
    std::string line;
    int used;
    int lines;  // how many it takes
  };
  const Case cases[] = {
      {"short", "Summary: 1 listed, 1 to update.", 0, 1},
      {"exactly 80", std::string(39, 'a') + " " + std::string(40, 'b'), 0, 1},
      {"81", std::string(40, 'a') + " " + std::string(40, 'b'), 0, 2},
      {"summary with a stop", summary, 0, 2},
      {"terminal refusal", refusal, 0, 3},
      {"started 20 columns in", std::string(30, 'a') + " " + std::string(40, 'b'), 20, 2},
      {"UTF-8 counts by character",
       std::string(30, 'a') + " " +
           [] {
             std::string e;
             for (int i = 0; i < 45; ++i) e += "\xc3\xa9";
             return e;
           }(),
       0, 1},
      {"empty", "", 0, 1},
      {"the line full before, a blank first", "  new format, 3 records", 80, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wrapped = WrappedLine(c.line, c.used);
    const std::vector<std::string> lines = Lines(wrapped);
    EXPECT_EQ(static_cast<int>(lines.size()), c.lines) << wrapped;
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_LE(TextColumns(lines[i]) + (i == 0 ? c.used : 0), LineColumns) << lines[i];
    EXPECT_EQ(Joined(wrapped), c.line);
  }
}

// Only a blank that stands alone between two words is a break: the two blanks after a name in
// a report line stay together. A word longer than a line is broken where the line is full, the
// line ending in the mark that it goes on.
TEST(LineWrap, BreaksOnlyAtASingleBlankAndLongWordsWhereTheLineIsFull) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> lines;
  };
  const std::string longWord(90, 'n');
  const std::string n79(79, 'n');
  const std::string n77(77, 'n');
  std::string wide;  // 100 two-byte characters
  for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
  const Case cases[] = {
      {"double blank kept",
       std::string(70, 'a') + " bb  " + std::string(20, 'c'),
       {std::string(70, 'a'), "  bb  " + std::string(20, 'c')}},
      {"word longer than a line", longWord + " tail", {n79 + "\\", "  nnnnnnnnnnn tail"}},
      {"long word after a short one",
       "x " + longWord + " y",
       {"x", "  " + n77 + "\\", "  nnnnnnnnnnnnn y"}},
      {"no blank at all", longWord, {n79 + "\\", "  nnnnnnnnnnn"}},
      {"over three lines",
       std::string(250, 'n'),
       {n79 + "\\", "  " + n77 + "\\", "  " + n77 + "\\", "  " + std::string(17, 'n')}},
      {"exactly a line long", std::string(80, 'n'), {std::string(80, 'n')}},
      {"one more than a line", std::string(81, 'n'), {n79 + "\\", "  nn"}},
      {"broken between characters, not bytes",
       wide,
       {wide.substr(0, 2 * 79) + "\\", "  " + wide.substr(2 * 79)}},
      {"a word ending in the mark is not broken after",
       std::string(75, 'a') + "\\ " + std::string(10, 'b'),
       {std::string(75, 'a') + "\\ bb\\", "  bbbbbbbb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wrapped = WrappedLine(c.line);
    EXPECT_EQ(Joined(wrapped), c.line);
    EXPECT_EQ(Lines(wrapped), c.lines);
    for (const std::string& line : Lines(wrapped)) EXPECT_LE(TextColumns(line), LineColumns);
  }
}

// A text of several lines is broken line by line: a line feed starts a line of its own, with
// the whole width (the columns taken before count for the first line only, where even a short
// word is broken when it does not fit).
TEST(LineWrap, SeveralLinesEachBrokenOnItsOwn) {
  const std::string text = "one\ntwo " + std::string(79, 'x') + "\nthree\n";
  EXPECT_EQ(Lines(WrappedLine(text, 78)),
            (std::vector<std::string>{"o\\", "  ne", "two", "  " + std::string(77, 'x') + "\\",
                                      "  xx", "three", ""}));
}

// In a locale of UTF-8 a wide character takes two columns on the screen, and a line of them is
// broken by the columns they take; without such a locale each counts one.
TEST(LineWrap, WideCharactersTakeTwoColumnsInAUtf8Locale) {
  std::string wide;  // 60 characters of two columns each
  for (int i = 0; i < 60; ++i) wide += "\xe6\x97\xa5";
  auto repeated = [](const std::string& one, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += one;
    return text;
  };
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const std::vector<std::string> inUtf8 = Lines(WrappedLine(wide));
  const int wideColumns = TextColumns(wide);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(wideColumns, 120);
  EXPECT_EQ(inUtf8, (std::vector<std::string>{repeated("\xe6\x97\xa5", 39) + "\\",
                                              "  " + repeated("\xe6\x97\xa5", 21)}));
  EXPECT_EQ(Lines(WrappedLine(wide)), std::vector<std::string>{wide});
  EXPECT_EQ(TextColumns(wide), 60);
}

// The memory-free form cuts at the room it is given.
TEST(LineWrap, CutAtTheRoomGiven) {
  char out[10];
  const std::string line(40, 'a');
  EXPECT_EQ(WrapLine(line, out, sizeof out), sizeof out);
  EXPECT_EQ(std::string(out, sizeof out), std::string(10, 'a'));
}

}  // namespace
