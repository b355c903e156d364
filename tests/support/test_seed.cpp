/*
 * Settles one seed, from the environment or std::random_device, and flushes its line at once so
 * that a later crash cannot lose it.
 */
#include "support/test_seed.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

unsigned TestSeed() {
  unsigned seed = 0;
  if (const char* given = std::getenv("ZNU_TEST_SEED"); given != nullptr && *given != '\0') {
    char* end = nullptr;
    unsigned long value = std::strtoul(given, &end, 10);
    // Without the range check, a 64-bit 4294967296 would become 0.
    if (*end != '\0' || value > 0xFFFFFFFFul) {
      throw std::runtime_error(std::string("ZNU_TEST_SEED is not a seed: ") + given);
    }
    seed = static_cast<unsigned>(value);
  } else {
    seed = std::random_device{}();
  }
  std::printf("random seed %u (ZNU_TEST_SEED=%u replays it)\n", seed, seed);
  std::fflush(stdout);
  return seed;
}
