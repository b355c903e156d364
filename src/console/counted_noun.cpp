/*
 * Picks the singular for exactly 1, so -1 takes the plural.
 */
#include "console/counted_noun.h"

std::string CountedNoun(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}
