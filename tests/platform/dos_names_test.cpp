#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// One row per name: whether it is a short name, whether file operations take it (without and
// with wildcards), and whether it matches the pattern.
struct NameCase {
  std::string pattern;
  std::string name;
  bool matches;
  bool shortName;
  bool validName;     // IsValidDosPath without wildcards
  bool validPattern;  // IsValidDosPath with wildcards
};

const std::vector<NameCase> NameCases = {
    // The data file pattern, in every letter case.
    {"*.LGD", "A.LGD", true, true, true, true},
    {"*.LGD", "a.lgd", true, true, true, true},
    {"*.lgd", "A.LGD", true, true, true, true},
    {"*.LGD", "Mixed.LgD", true, true, true, true},
    {"*.LGD", "ABCDEFGH.LGD", true, true, true, true},
    {"*.LGD", "A.LG", false, true, true, true},
    {"*.LGD", "A.LGDX", false, false, true, true},
    {"*.LGD", "B.LGD.OLD", false, false, false, false},
    // Long names match like short ones (the extension follows the last dot), but are no short
    // names.
    {"*.LGD", "LONGNAME12.LGD", true, false, true, true},
    {"*.LGD", "ABCDEFGHI.LGD", true, false, true, true},
    {"*.LGD", "a b.lgd", true, false, true, true},
    {"*.LGD", "x.y.LGD", true, false, false, false},
    {"*.LGD", ".LGD", true, false, true, true},
    {"*.LGD", ".A.LGD", true, false, false, false},
    {"*.LGD", "A\x01.LGD", true, false, false, false},
    {"*.LGD", "A\x7f.LGD", true, false, true, true},
    {"*.LGD", "A\\B.LGD", true, false, true, true},  // a directory A and a file B.LGD
    // Each character no DOS name holds.
    {"*.LGD", "A\"B.LGD", true, false, false, false},
    {"*.LGD", "A+B.LGD", true, false, false, false},
    {"*.LGD", "A,B.LGD", true, false, false, false},
    {"*.LGD", "A:B.LGD", true, false, false, false},
    {"*.LGD", "A;B.LGD", true, false, false, false},
    {"*.LGD", "A<B.LGD", true, false, false, false},
    {"*.LGD", "A=B.LGD", true, false, false, false},
    {"*.LGD", "A>B.LGD", true, false, false, false},
    {"*.LGD", "A[B.LGD", true, false, false, false},
    {"*.LGD", "A]B.LGD", true, false, false, false},
    {"*.LGD", "A|B.LGD", true, false, false, false},
    {"*.LGD", "A\0B.LGD"s, true, false, false, false},
    // Bytes above 127 are characters like any other: "\xc3\x89" is two of them.
    {"*.LGD", "\xc3\x89.LGD", true, true, true, true},
    {"*.LGD", "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89.LGD", true, false, true, true},
    {"*.LGD", "\xe9.lgd", true, true, true, true},
    {"*.\xc9", "A.\xe9", false, true, true, true},  // no letter case above 127
    // "?" is exactly one character, also at the end of a part.
    {"?.LGD", "A.LGD", true, true, true, true},
    {"?.LGD", "AB.LGD", false, true, true, true},
    {"A?.LGD", "A.LGD", false, true, true, true},
    {"*.L?D", "A.LXD", true, true, true, true},
    {"*.L?D", "A.LD", false, true, true, true},
    {"???????.LGD", "ABCDEFGH.LGD", false, true, true, true},
    {"????????.???", "ABCDEFGH.LGD", true, true, true, true},
    // "*" takes the rest of its part; what follows it in that part does not count.
    {"A*B.LGD", "AXYZ.LGD", true, true, true, true},
    {"A*.LGD", "A.LGD", true, true, true, true},
    {"B*.LGD", "A.LGD", false, true, true, true},
    {"*.L*", "A.L", true, true, true, true},
    {"*.L*", "A.TXT", false, true, true, true},
    // A name or pattern without a dot has an empty extension.
    {"*.*", "README", true, true, true, true},
    {"*.*", "A.", true, false, true, true},
    {"*", "README", true, true, true, true},
    {"*", "README.TXT", false, true, true, true},
    {"*.", "README", true, true, true, true},
    {"ABC", "abc", true, true, true, true},
    {"ABC", "ABCD", false, true, true, true},
    {"ABC", "AB", false, true, true, true},
    // Wildcards are characters of patterns, not of names.
    {"*.LGD", "A*.LGD", true, false, false, true},
    {"*.LGD", "A?.LGD", true, false, false, true},
    // Exact names; the empty name and pattern.
    {"A.LGD", "a.LgD", true, true, true, true},
    {"B.LGD", "A.LGD", false, true, true, true},
    {"", "A.LGD", false, true, true, true},
    {"*.LGD", "", false, false, false, false},
    {"*.*", ".", true, false, true, true},
    {"*.*", "..", true, false, true, true},
};

TEST(DosNames, NamesAgainstPatterns) {
  for (const NameCase& c : NameCases) {
    const std::string label = testing::PrintToString(c.name) + " / " + c.pattern;
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches) << label;
    EXPECT_EQ(IsShortName(c.name), c.shortName) << label;
    EXPECT_EQ(IsValidDosPath(c.name, false), c.validName) << label;
    EXPECT_EQ(IsValidDosPath(c.name, true), c.validPattern) << label;
  }
}

// Paths: validity component by component, the split and the join.
struct PathCase {
  std::string name;
  bool valid;
  std::string directory;
  std::string last;
  std::string joined;  // JoinPath(directory, last) after backslashes became slashes
};

const std::vector<PathCase> PathCases = {
    {"A.LGD", true, ".", "A.LGD", "A.LGD"},
    {"SUB/A.LGD", true, "SUB", "A.LGD", "SUB/A.LGD"},
    {"SUB\\A.LGD", true, "SUB", "A.LGD", "SUB/A.LGD"},
    {"/A.LGD", true, "/", "A.LGD", "/A.LGD"},
    {"/tmp/znu-names.x1/A.LGD", true, "/tmp/znu-names.x1", "A.LGD", "/tmp/znu-names.x1/A.LGD"},
    {"../up/./A.LGD", true, "../up/.", "A.LGD", "../up/./A.LGD"},
    {"SUB/A.B.C", false, "SUB", "A.B.C", "SUB/A.B.C"},
    {"S;B/A.LGD", false, "S;B", "A.LGD", "S;B/A.LGD"},
    {"SUB//A.LGD", false, "SUB/", "A.LGD", "SUB/A.LGD"},
    {"SUB/", false, "SUB", "", "SUB/"},
};

TEST(DosNames, PathsSplitAndJoin) {
  for (const PathCase& c : PathCases) {
    const std::string path = PathOfDosName(c.name);
    EXPECT_EQ(IsValidDosPath(c.name, false), c.valid) << c.name;
    EXPECT_EQ(DirectoryOfPath(path), c.directory) << c.name;
    EXPECT_EQ(LastComponentOfPath(path), c.last) << c.name;
    EXPECT_EQ(JoinPath(DirectoryOfPath(path), LastComponentOfPath(path)), c.joined) << c.name;
  }
}

TEST(DosNames, LetterCaseIsAsciiOnly) {
  std::string every;
  std::string expected;
  for (int code = 0; code < 256; ++code) {
    every += static_cast<char>(code);
    expected += static_cast<char>(code >= 'a' && code <= 'z' ? code - 32 : code);
  }
  EXPECT_EQ(UpperCaseAscii(every), expected);
  EXPECT_TRUE(SameIgnoringCase("Vuz.Tmp", "VUZ.TMP"));
  EXPECT_FALSE(SameIgnoringCase("VUZ.TMP", "VUZ.TM"));
  EXPECT_FALSE(SameIgnoringCase("\xe9", "\xc9"));
  EXPECT_FALSE(SameIgnoringCase("[", "{"));  // 5Bh and 7Bh differ by 32 but are no letters
}

}  // namespace
