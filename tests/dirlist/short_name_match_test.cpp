#include "dirlist/short_name_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

const std::vector<MatchCase> MatchCases = {
    // The data file pattern, in every letter case.
    {"*.LGD", "A.LGD", true},
    {"*.LGD", "a.lgd", true},
    {"*.lgd", "A.LGD", true},
    {"*.LGD", "Mixed.LgD", true},
    {"*.LGD", "ABCDEFGH.LGD", true},
    {"*.LGD", "A.LG", false},
    {"*.LGD", "B.LGD.OLD", false},
    // Names that are no 8.3 names are never matched.
    {"*.LGD", "ABCDEFGHI.LGD", false},
    {"*.LGD", ".LGD", false},
    {"*.LGD", ".A.LGD", false},
    {"*.LGD", "A.B.LGD", false},
    {"*.LGD", "A B.LGD", false},
    {"*.LGD", "A\x01.LGD", false},
    {"*.LGD", "A+B.LGD", false},
    {"*.LGD", "A;B.LGD", false},
    {"*.LGD", "A.LGDX", false},
    {"*.*", "A.", false},
    {"*.*", "", false},
    // Bytes above 127 are characters like any other: "\xc3\x89" is two of them.
    {"*.LGD", "\xc3\x89.LGD", true},
    {"*.LGD", "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89.LGD", false},
    // "?" is exactly one character, also at the end of a part.
    {"?.LGD", "A.LGD", true},
    {"?.LGD", "AB.LGD", false},
    {"A?.LGD", "A.LGD", false},
    {"*.L?D", "A.LXD", true},
    {"*.L?D", "A.LD", false},
    // "*" takes the rest of its part; what follows it in that part does not count.
    {"A*B.LGD", "AXYZ.LGD", true},
    {"A*.LGD", "A.LGD", true},
    {"B*.LGD", "A.LGD", false},
    {"*.L*", "A.L", true},
    {"*.L*", "A.TXT", false},
    // Without a dot the pattern matches names without extension only.
    {"*.*", "README", true},
    {"*", "README", true},
    {"*", "README.TXT", false},
    {"*.", "README", true},
    {"ABC", "abc", true},
    {"ABC", "ABCD", false},
    {"ABC", "AB", false},
    // Exact names.
    {"A.LGD", "a.LgD", true},
    {"B.LGD", "A.LGD", false},
    {"", "A.LGD", false},
};

TEST(ShortNameMatchTest, PatternsAgainstNames) {
  for (const MatchCase& c : MatchCases) {
    EXPECT_EQ(MatchesShortName(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

}  // namespace
