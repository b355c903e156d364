/*
 * Tests names against the 8.3 form and matches them with wildcard patterns. Both public functions
 * split at the first dot and check the two parts apart; a second dot in a name lands in its
 * extension, where the excluded characters reject it.
 */
#include "dirlist/short_name_match.h"

#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t NamePartWidth = 8;
constexpr std::size_t ExtensionWidth = 3;
constexpr std::string_view ExcludedCharacters = "\"*+,./:;<=>?[\\]|";

bool AllowedCharacter(char character) {
  // Unsigned, so that bytes from 0x80 up do not turn negative where char is signed and fail as
  // control characters.
  const auto code = static_cast<unsigned char>(character);
  if (code <= 0x20 || code == 0x7F) return false;
  return ExcludedCharacters.find(character) == std::string_view::npos;
}

bool FitsPart(std::string_view part, std::size_t minimum, std::size_t maximum) {
  if (part.size() < minimum || part.size() > maximum) return false;
  for (char character : part) {
    if (!AllowedCharacter(character)) return false;
  }
  return true;
}

char UpperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                              : character;
}

// "AB*" against "ABCD" succeeds at the star; "AB?" against "AB" fails, as the question mark needs
// a character; "AB" against "ABC" ends at position 2 of 3 and fails.
bool MatchesPart(std::string_view pattern, std::string_view part) {
  std::size_t position = 0;
  for (; position < pattern.size(); ++position) {
    if (pattern[position] == '*') return true;
    if (position >= part.size()) return false;
    if (pattern[position] != '?' && UpperCase(pattern[position]) != UpperCase(part[position])) {
      return false;
    }
  }
  return position == part.size();
}

// Splits at the first dot; without one the extension is empty.
void SplitAtDot(std::string_view text, std::string_view& namePart, std::string_view& extension) {
  const std::size_t dot = text.find('.');
  namePart = text.substr(0, dot);
  extension = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
}

}  // namespace

bool FitsShortName(const std::string& name) {
  std::string_view namePart;
  std::string_view extension;
  SplitAtDot(name, namePart, extension);
  // Tells "ABC" from "ABC.": both give an empty extension, but the second has a dot and is
  // refused.
  const bool hasDot = namePart.size() < name.size();
  return FitsPart(namePart, 1, NamePartWidth) &&
         (hasDot ? FitsPart(extension, 1, ExtensionWidth) : true);
}

bool MatchesShortName(const std::string& pattern, const std::string& name) {
  if (!FitsShortName(name)) return false;
  std::string_view patternName;
  std::string_view patternExtension;
  std::string_view namePart;
  std::string_view extension;
  SplitAtDot(pattern, patternName, patternExtension);
  SplitAtDot(name, namePart, extension);
  // A pattern without a dot has an empty extension, so "*" matches "README" but not "A.LGD".
  return MatchesPart(patternName, namePart) && MatchesPart(patternExtension, extension);
}
