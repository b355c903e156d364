// DOS file names on this file system: the 8.3 short names ("ABCDEFGH.LGD") the program works
// with, the wildcard patterns that select them, letter case, and the paths they sit in.
//
// One meaning everywhere, for the listing and for the record files alike:
// - Letter case is ASCII only: a to z against A to Z. Bytes above 127 are characters like any
//   other and have no case.
// - A name (and a pattern) splits into its name part and its extension at its LAST dot; without
//   a dot the extension is empty. A short name has at most one dot, so for it this is the only
//   dot; a longer name such as "x.y.LGD" has the extension "LGD".
// - In a pattern, "*" stands for the rest of its part (whatever follows it in that part is
//   ignored) and "?" for exactly one character, also at the end of a part.
// - Paths use '/' between directories; a backslash in a name is taken as '/'. A bare name lies
//   in the current directory, ".".
#pragma once

#include <string>
#include <string_view>

// a to z become A to Z; every other byte stays.
char UpperCaseAscii(char character);
std::string UpperCaseAscii(std::string_view text);

// Equal regardless of ASCII letter case.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Whether the name is a DOS short name: a name part of 1 to 8 characters and, after one dot, an
// extension of 1 to 3. Every character is a byte above the blank other than DEL, a wildcard
// (* ?), a path separator (/ \), the dot, or one of the characters that no DOS name holds
// (" + , : ; < = > [ ] |).
bool IsShortName(std::string_view name);

// Whether the name is one that file operations accept: every '/'-separated component (after
// backslashes are taken as '/'; "." and ".." included) is non-empty, has at most one dot, and
// holds no byte below 32 and none of " + , : ; < = > [ ] |; the wildcards * and ? only when
// allowed. Lengths are not checked. The empty name is not valid.
bool IsValidDosPath(std::string_view name, bool wildcardsAllowed);

// Whether the name matches the pattern, without regard to letter case, part by part as above.
// The name need not be a short name: "LONGNAME12.LGD" matches "*.LGD".
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// The name as a path: backslashes become slashes.
std::string PathOfDosName(std::string_view name);

// The directory part of a path ("." for a bare name, "/" for a name in the root) and its last
// component.
std::string DirectoryOfPath(std::string_view path);
std::string LastComponentOfPath(std::string_view path);

// The path of a name in a directory: the bare name in ".", else directory '/' name.
std::string JoinPath(std::string_view directory, std::string_view name);
