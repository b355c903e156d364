/*
 * Checks, matches and takes apart names purely as text, without asking the file system whether
 * anything exists. Short name checks and pattern matching share one split at the last dot, and
 * comparisons share one ASCII case conversion. Path validation turns backslashes into slashes
 * before it walks the components. The functions that split and join paths look for '/' only, so a
 * name with backslashes has to pass through PathOfDosName first.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::size_t NamePartWidth = 8;
constexpr std::size_t ExtensionWidth = 3;

// Characters that no DOS name holds, besides the control characters below 32.
constexpr std::string_view ForbiddenCharacters = "\"+,:;<=>[]|";
constexpr std::string_view Wildcards = "*?";
constexpr char Dot = '.';
constexpr char Slash = '/';
constexpr char Backslash = '\\';
constexpr char Blank = ' ';
constexpr char Delete = '\x7f';

bool IsForbidden(char character) {
  // Without the cast, bytes from 80h up would be negative where char is signed and would count as
  // control characters.
  return static_cast<unsigned char>(character) < 32 ||
         ForbiddenCharacters.find(character) != std::string_view::npos;
}

bool IsWildcard(char character) {
  return Wildcards.find(character) != std::string_view::npos;
}

bool IsShortNameCharacter(char character) {
  return !IsForbidden(character) && !IsWildcard(character) && character != Blank &&
         character != Delete && character != Dot && character != Slash && character != Backslash;
}

// The parts are views into the text that was split and must not outlive it. The flag tells "ABC"
// from "ABC.", which both have an empty extension.
struct NameParts {
  std::string_view name;
  std::string_view extension;
  bool dotted;
};

NameParts SplitAtLastDot(std::string_view text) {
  const std::size_t dot = text.rfind(Dot);
  if (dot == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, dot), text.substr(dot + 1), true};
}

// The dot is not a short name character, so "A.B.C" fails here: its name part is "A.B".
bool IsShortNamePart(std::string_view part, std::size_t width) {
  return !part.empty() && part.size() <= width &&
         std::all_of(part.begin(), part.end(), IsShortNameCharacter);
}

bool MatchesPart(std::string_view pattern, std::string_view part) {
  std::size_t position = 0;
  for (; position < pattern.size(); ++position) {
    // Tested before the length, so that "AB*" also matches "AB", where nothing is left for the
    // star.
    if (pattern[position] == '*') return true;
    if (position >= part.size()) return false;
    if (pattern[position] != '?' &&
        UpperCaseAscii(pattern[position]) != UpperCaseAscii(part[position])) {
      return false;
    }
  }
  // Without a star, both must end together: "AB" does not match "ABC", and an empty pattern part
  // matches only an empty part.
  return position == part.size();
}

bool IsValidComponent(std::string_view component, bool wildcardsAllowed) {
  // Has to precede the dot count below, which would refuse "..".
  if (component == "." || component == "..") return true;
  if (component.empty()) return false;
  for (char character : component) {
    if (IsForbidden(character)) return false;
    if (!wildcardsAllowed && IsWildcard(character)) return false;
  }
  return std::count(component.begin(), component.end(), Dot) <= 1;
}

}  // namespace

char UpperCaseAscii(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

std::string UpperCaseAscii(std::string_view text) {
  std::string upper(text);
  for (char& character : upper) character = UpperCaseAscii(character);
  return upper;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperCaseAscii(x) == UpperCaseAscii(y);
         });
}

bool IsShortName(std::string_view name) {
  const NameParts parts = SplitAtLastDot(name);
  return IsShortNamePart(parts.name, NamePartWidth) &&
         (!parts.dotted || IsShortNamePart(parts.extension, ExtensionWidth));
}

bool IsValidDosPath(std::string_view name, bool wildcardsAllowed) {
  const std::string path = PathOfDosName(name);
  if (path.empty()) return false;
  // Skipping the leading slash keeps it from producing an empty first component. "/" alone is
  // still refused, because the component after it is empty; so are "A/" and "A//B".
  std::size_t start = path[0] == Slash ? 1 : 0;  // an absolute path
  for (;;) {
    const std::size_t slash = path.find(Slash, start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (!IsValidComponent(std::string_view(path).substr(start, end - start), wildcardsAllowed)) {
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Both parts have to match, so "*" selects "README" but not "A.LGD", while "*.*" selects both: its
// second star accepts an empty extension.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const NameParts patternParts = SplitAtLastDot(pattern);
  const NameParts nameParts = SplitAtLastDot(name);
  return MatchesPart(patternParts.name, nameParts.name) &&
         MatchesPart(patternParts.extension, nameParts.extension);
}

std::string PathOfDosName(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), Backslash, Slash);
  return path;
}

std::string DirectoryOfPath(std::string_view path) {
  const std::size_t slash = path.rfind(Slash);
  if (slash == std::string_view::npos) return std::string(1, Dot);
  // The general case would cut the root down to an empty string.
  if (slash == 0) return std::string(1, Slash);
  return std::string(path.substr(0, slash));
}

std::string LastComponentOfPath(std::string_view path) {
  const std::size_t slash = path.rfind(Slash);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  // The empty case also guards the call to back() below.
  if (directory.empty() || directory == ".") return std::string(name);
  std::string path(directory);
  // A directory that already ends in a slash gets no second one: "/" and "A" give "/A".
  if (path.back() != Slash) path += Slash;
  return path.append(name);
}
