#include "console/counted_noun.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// One is the only count that takes the singular; none, many and large counts take the plural.
TEST(CountedNoun, OneTakesTheSingularEveryOtherCountThePlural) {
  const struct {
    std::int64_t count;
    const char* shown;
  } cases[] = {
      {0, "0 records"},
      {1, "1 record"},
      {2, "2 records"},
      {11, "11 records"},
      {5000000000, "5000000000 records"},
  };
  for (const auto& c : cases) EXPECT_EQ(CountedNoun(c.count, "record", "records"), c.shown);
}

}  // namespace
