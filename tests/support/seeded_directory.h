// A GoogleTest fixture for tests that make their files from random bytes: a fresh temporary
// directory (its name begins with the stem the test gives) and a generator seeded by the test
// seed (support/test_seed.h), so that a failure can be replayed.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "support/temporary_directory.h"
#include "support/test_seed.h"

class SeededDirectoryTest : public ::testing::Test {
 protected:
  explicit SeededDirectoryTest(std::string stem) : stem_(std::move(stem)) {}

  void SetUp() override {
    random_.seed(TestSeed());
    directory_ = MakeTemporaryDirectory(stem_);
  }
  void TearDown() override { RemoveDirectoryTree(directory_); }

  std::mt19937 random_;
  std::string directory_;

 private:
  std::string stem_;
};
