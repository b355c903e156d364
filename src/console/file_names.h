// File names as the program writes them: validity, the path they denote, wildcard matching.
#pragma once

#include "console/texts.h"

// True when every component of the name is a valid short name: no byte below 32, none of
// " + , : ; < = > [ ] |, at most one dot, and wildcards (* ?) only when allowed. The empty
// name is not valid.
bool IsValidFileName(const Text& name, bool wildcardsAllowed);

// The name as a path: backslashes become slashes.
Text PathOfFileName(const Text& name);

// Matches a name against a pattern of the short-name kind, without regard to letter case:
// base name and extension separately, '*' matches the rest of its part, '?' any one byte or
// none at the part's end.
bool MatchesFilePattern(const Text& pattern, const Text& name);
