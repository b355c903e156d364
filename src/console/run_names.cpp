/*
 * Builds and recognizes the numbered names of a sequence and decides which entries the runner may
 * take as its own. SequenceNamesHere filters a directory listing through IsNameOfSequence; its
 * result is what RunnersOwnEntry searches before it inspects an entry.
 */
#include "console/run_names.h"

#include <algorithm>
#include <cstdio>

#include "platform/dir_search.h"

std::string NumberedName(const Text& first, int number) {
  if (number == 0) return first;
  const std::size_t dot = first.rfind('.');
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", number);
  // "VUZ.TMP" with 12 gives "VUZ00012.TMP"; without a dot, substr takes the whole name and the
  // digits end it.
  return first.substr(0, dot) + digits + (dot == Text::npos ? Text() : first.substr(dot));
}

bool IsNameOfSequence(const std::string& name, const Text& first) {
  if (name == first) return true;
  const std::size_t dot = first.rfind('.');
  const std::string stem = first.substr(0, dot);
  const std::string extension = dot == Text::npos ? std::string() : first.substr(dot);
  if (name.size() != stem.size() + 5 + extension.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0) return false;
  if (name.compare(stem.size() + 5, extension.size(), extension) != 0) return false;
  const std::string digits = name.substr(stem.size(), 5);
  // Number 0 is spelt as the bare first name, so NumberedName never makes "00000".
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         digits != "00000";
}

namespace {

bool NamesFromListing = false;

}  // namespace

void TakeSequenceNamesFromListing(bool fromListing) {
  NamesFromListing = fromListing;
}

std::vector<std::string> SequenceNamesHere(const Text& first) {
  std::vector<std::string> names;
  std::vector<std::string> spelt;
  const bool listed = NamesFromListing && NamesOfCompleteSearch(".", names);
  if (!listed && ListDirectory(".", names) != FileError::None) return spelt;
  for (const std::string& name : names) {
    if (IsNameOfSequence(name, first)) spelt.push_back(name);
  }
  return spelt;
}

bool RunnersOwnEntry(const std::string& name, const std::vector<std::string>& spelt,
                     EntryInfo& entry) {
  // The binary search needs the list in ascending order, which SequenceNamesHere keeps from its
  // listing; when the name is absent, entry stays untouched.
  if (!std::binary_search(spelt.begin(), spelt.end(), name)) return false;
  entry = InspectEntry(name);
  return entry.kind == EntryKind::Regular && entry.ownedByRunner && entry.singleLink;
}
