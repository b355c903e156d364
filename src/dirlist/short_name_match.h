// 8.3 names ("ABCDEFGH.LGD") and wildcard patterns on them.
#pragma once

#include <string>

// Whether the name is a valid 8.3 name: a name part of 1 to 8 characters and, after one dot, an
// extension of 1 to 3, with no blank, control character or character that 8.3 names exclude.
bool FitsShortName(const std::string& name);

// Whether an 8.3 name matches the pattern, without regard to letter case: the pattern's name part
// and extension (split at its first dot) are matched separately; "*" matches the rest of its part
// (characters after it in that part are ignored), "?" exactly one character.
bool MatchesShortName(const std::string& pattern, const std::string& name);
