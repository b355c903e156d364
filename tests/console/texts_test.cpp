/*
 * Checks the text helpers at their edges: empty text, embedded zero bytes, bytes above 127 and
 * both ends of the number ranges. Arguments outside a range end the process, so those calls run in
 * a child whose exit status and output are then compared.
 */
#include "console/texts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

using namespace std::string_literals;

struct TextCase {
  Text input;
  Text expected;
};

TEST(UpperCase, ChangesOnlyAToZ) {
  const TextCase cases[] = {
      {"", ""},
      {"abcxyz", "ABCXYZ"},
      {"a.lgd", "A.LGD"},
      {"`{@[", "`{@["},  // the neighbours of a-z and A-Z
      {"\x84\xe1\xff", "\x84\xe1\xff"},
      {"a\0b"s, "A\0B"s},
      {"Mixed Case 123", "MIXED CASE 123"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(UpperCase(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(Blanks, MakesThatManyBlanks) {
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(45), std::string(45, ' '));
}

TEST(CharText, MakesOneCharacter) {
  // The s suffix keeps the zero byte: as a plain literal this would compare as empty text.
  EXPECT_EQ(CharText(0), "\0"s);
  EXPECT_EQ(CharText(65), "A");
  EXPECT_EQ(CharText(255), "\xff");
}

TEST(TextArguments, OutOfRangeEndsTheRunWithError05) {
  const struct {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing; each gets its own child
    // because the call does not return.
    void (*call)();
  } cases[] = {
      {"Blanks(-1)", [] { Blanks(-1); }},
      {"Blanks(-32768)", [] { Blanks(-32768); }},
      {"CharText(256)", [] { CharText(256); }},
      {"CharText(-1)", [] { CharText(-1); }},
  };
  for (const auto& c : cases) {
    ChildResult child = RunInChild(c.call);
    EXPECT_EQ(child.exitStatus, 5) << c.what;
    EXPECT_NE(child.output.find("Error 05 occurred"), std::string::npos) << c.what;
  }
}

TEST(CompareText, EqualOnlyWithSameLengthAndBytes) {
  EXPECT_TRUE(CompareText("", ""));
  EXPECT_TRUE(CompareText("A.LGD", "A.LGD"));
  EXPECT_FALSE(CompareText("A.LGD", "a.lgd"));
  EXPECT_FALSE(CompareText("A", "A "));
  EXPECT_FALSE(CompareText("A", "A\0"s));
  EXPECT_TRUE(CompareText("\0\xff"s, "\0\xff"s));
}

TEST(AssignFixed, FillsTheFieldAndNothingBeyond) {
  const struct {
    Text text;
    std::size_t width;
    Text field;
  } cases[] = {
      {"", 45, std::string(45, ' ')}, {"0123456789", 8, "01234567"}, {"abc", 8, "abc     "},
      {"abcdefgh", 8, "abcdefgh"},    {"a\0"s, 4, "a\0  "s},
  };
  for (const auto& c : cases) {
    // No case text contains '#', so a write past either end shows. For "abc" and width 8 the area
    // has 10 bytes, and only the middle 8 may change: three letters, then five blanks.
    std::string area(c.width + 2, '#');  // a guard byte either side
    AssignFixed(area.data() + 1, c.width, c.text);
    EXPECT_EQ(area, "#" + c.field + "#") << testing::PrintToString(c.text) << " into " << c.width;
  }
}

}  // namespace
