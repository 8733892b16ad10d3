// The cosine and sine of the frequency predictors against the extended-
// precision functions they stand for, over tens of millions of arguments:
// every argument the control file's frequencies give over two centuries of
// years, floats of every magnitude up to the argument cap and beyond, and
// floats next to the multiples of pi/2, where the values come close to 0.
//
// WOLB2_TRIG_CASES in the environment sets the number of arguments (the
// sanitized build takes fewer by default, see CMakeLists.txt).
#include "forecast/trigonometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#ifndef WOLB2_TRIG_CASES
#define WOLB2_TRIG_CASES 20000000
#endif

namespace wolb2::engine {
namespace {

long trig_cases() {
  const char* env = std::getenv("WOLB2_TRIG_CASES");
  return env && *env ? std::atol(env) : long(WOLB2_TRIG_CASES);
}

// The argument of case i, drawn from its kind.
float argument(std::mt19937_64& random, long i) {
  switch (i % 5) {
    case 0:
    case 1:
    case 2: {
      // (IYEAR - NFIRST) x 2 pi x FREQ as the engine forms it, for a year
      // difference up to 200 and a frequency of the control file's F6.5
      // field, 0 to 10 cycles per year.
      const long double years = static_cast<long double>(random() % 201);
      const float freq = static_cast<float>(static_cast<double>(random() % 1000000) / 100000.0);
      return static_cast<float>(years * 6.2831855f * freq);
    }
    case 3: {
      // Any magnitude from 2^-30 to 2^76 (the cap is near 2^74), either sign.
      const float m = 1.0f + static_cast<float>(random() >> 41) / 8388608.0f;
      const float x = std::ldexp(m, static_cast<int>(random() % 107) - 30);
      return random() & 1 ? -x : x;
    }
    default: {
      // A few units in the last place from a multiple of pi/2.
      const long double k = static_cast<long double>(random() % (1u << 22));
      float x = static_cast<float>(k * 1.57079632679489661923L);
      for (int steps = static_cast<int>(random() % 7) - 3; steps != 0; steps += steps < 0 ? 1 : -1)
        x = std::nextafter(x, steps < 0 ? -INFINITY : INFINITY);
      return x;
    }
  }
}

TEST(Trigonometry, CosineAndSineAreTheExtendedFunctionsRounded) {
  const long cases = trig_cases();
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::atomic<long> failures{0};
  std::vector<float> first_failure(threads, NAN);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937_64 random(1000 + t);
      for (long i = t; i < cases; i += threads) {
        const float x = argument(random, i);
        const bool same =
            std::bit_cast<std::uint32_t>(cosine(x)) ==
                std::bit_cast<std::uint32_t>(extended_cosine(x)) &&
            std::bit_cast<std::uint32_t>(sine(x)) == std::bit_cast<std::uint32_t>(extended_sine(x));
        if (!same && failures++ == 0) first_failure[t] = x;
      }
    });
  }
  for (std::thread& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0) << "of " << cases << " arguments";
  for (const float x : first_failure) {
    if (!std::isnan(x)) ADD_FAILURE() << "first at " << std::hexfloat << x;
  }
}

// Of all the floats from 2^-26 to 2^40, the one whose sine in double
// precision rounds to another float than the extended sine does (found by
// going through every one of them): the faster way must see it. And a
// not-a-number argument gives not-a-number, as the extended functions do.
TEST(Trigonometry, WhereTheDoubleFunctionRoundsOtherwise) {
  const float x = 0x1.33333p+13f;
  ASSERT_NE(static_cast<float>(std::sin(static_cast<double>(x))), extended_sine(x));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sine(x)), std::bit_cast<std::uint32_t>(extended_sine(x)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(extended_sine(x)), 0xbeb1fa5du);
  EXPECT_TRUE(std::isnan(cosine(NAN)));
  EXPECT_TRUE(std::isnan(sine(NAN)));
}

}  // namespace
}  // namespace wolb2::engine
