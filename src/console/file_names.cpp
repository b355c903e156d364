/*
 * Checks and matches names by cutting them into parts: IsValidFileName splits the path at slashes
 * and tests each component, while MatchesFilePattern splits at the last dot and compares base and
 * extension separately. The parts are views into the caller's or a local string, so they must not
 * outlive it.
 */
#include "console/file_names.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view ForbiddenNameBytes = "\"+,:;<=>[]|";
constexpr std::string_view Wildcards = "*?";

bool IsValidComponent(std::string_view component, bool wildcardsAllowed) {
  if (component == "." || component == "..") return true;
  if (component.empty()) return false;
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 32) return false;
    if (ForbiddenNameBytes.find(c) != std::string_view::npos) return false;
    if (!wildcardsAllowed && Wildcards.find(c) != std::string_view::npos) return false;
  }
  return std::count(component.begin(), component.end(), '.') <= 1;
}

bool MatchesPart(std::string_view pattern, std::string_view part) {
  std::size_t at = 0;
  for (char p : pattern) {
    // Whatever follows the star in this part is ignored: "A*B" matches "AXC".
    if (p == '*') return true;
    if (p == '?') {
      if (at < part.size()) ++at;
      continue;
    }
    if (at >= part.size() || UpperCase(Text(1, part[at])) != UpperCase(Text(1, p))) return false;
    ++at;
  }
  return at == part.size();
}

void SplitAtDot(std::string_view name, std::string_view& base, std::string_view& extension) {
  // Without a dot the extension is empty, so the pattern "*" matches "DATA" but not "DATA.LGD",
  // which needs "*.*".
  std::size_t dot = name.rfind('.');
  base = dot == std::string_view::npos ? name : name.substr(0, dot);
  extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

bool IsValidFileName(const Text& name, bool wildcardsAllowed) {
  Text path = PathOfFileName(name);
  if (path.empty()) return false;
  std::size_t start = path[0] == '/' ? 1 : 0;  // an absolute path
  while (true) {
    std::size_t slash = path.find('/', start);
    // An empty component fails, which rejects "/" alone, a doubled slash and a trailing one.
    std::string_view component(path.data() + start,
                               (slash == Text::npos ? path.size() : slash) - start);
    if (!IsValidComponent(component, wildcardsAllowed)) return false;
    if (slash == Text::npos) return true;
    start = slash + 1;
  }
}

Text PathOfFileName(const Text& name) {
  Text path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool MatchesFilePattern(const Text& pattern, const Text& name) {
  std::string_view patternBase, patternExtension, nameBase, nameExtension;
  SplitAtDot(pattern, patternBase, patternExtension);
  SplitAtDot(name, nameBase, nameExtension);
  return MatchesPart(patternBase, nameBase) && MatchesPart(patternExtension, nameExtension);
}
