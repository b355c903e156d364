// The seed of a test's random data, in one place: ZNU_TEST_SEED when it is set (to replay a
// failed run: ZNU_TEST_SEED=1234 ctest -R ...), else a fresh one. Either way it is printed on
// standard output, so every failure's log tells how to replay it. Free of any test framework.
#pragma once

unsigned TestSeed();
