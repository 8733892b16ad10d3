// The AVX2 kernel of the column statistics (column_statistics.cpp), apart
// from the code that uses it, in double precision with a check that makes
// its result exact.
#include "stats/column_squares.h"

#ifdef WOLB2_COLUMN_SQUARES_AVX2

#include <immintrin.h>

namespace wolb2::stats {

// The sums of squared deviations of many columns at once in double
// precision, four columns to a vector, without the extended registers. For
// each column, sum_i = float(sum_(i-1) + (a_i - mean)^2) is worked out as
// T = double(float sum + double(double(a - mean)^2)) and rounded to float.
// That gives the float of the extended-precision steps exactly unless T
// lies close to a point where float rounding changes (the midpoint between
// two floats), and this is checked at every element:
//
//  - Every term is at least 0, so nothing cancels: T differs from the exact
//    sum by at most 4 roundings of 2^-53 relative, and the extended steps'
//    value X from it by at most 4 of 2^-64; |X - T| < 4.02 units in the
//    last place of T (ulp).
//  - Rounding to float is monotonic: when no midpoint lies within 4.02 ulp
//    of T, X rounds to the same float as T. The midpoints within T's binade
//    have their low 29 bits equal to 2^28 (in T's ulp); those of the
//    neighbouring binades are at least 2^27 ulp away.
//  - So a lane is flagged when T's low 29 bits lie within 128 of 2^28, or
//    when T lies outside the normal float range [2^-126, 2^128) (zero,
//    subnormal results, overflow, infinity, not-a-number), where the
//    midpoints are not spaced so.
// A flagged lane is worked out again by the extended-precision steps; once
// no lane is flagged, every element's float is the one those steps give,
// and so the whole chain is. Returns the flagged lanes, one bit each.
//
// KERNEL_COLUMNS columns are taken at once: eight vectors of four, so that
// eight chains of dependent roundings proceed side by side (a row's work
// for all of them then takes about as long as one chain's latency).
// Column l's element i is col[l][i * row_step]; the first `side_by_side`
// groups of four columns lie side by side (col[l] + 1 == col[l + 1]) and
// are loaded at once.
__attribute__((target("avx2"))) unsigned squares_of_columns_avx2(
    const float* const col[KERNEL_COLUMNS], std::size_t row_step, int side_by_side, std::size_t n,
    const float mean[KERNEL_COLUMNS], float out[KERNEL_COLUMNS]) {
  constexpr int G = KERNEL_COLUMNS / 4;
  // Per 32-bit half of a double: the low half takes the midpoint test,
  // the high half (sign, exponent, leading fraction bits) the range test.
  // Each half is flagged when ((half + add) & mask) < limit:
  //  low:  (low29 + 2^28 + 128) mod 2^29 < 256, i.e. |low29 - 2^28| <= 128;
  //  high: (E + 897) mod 2048 < 1794 for the biased exponent E, i.e. E
  //        outside 897 .. 1150 (2^-126 .. 2^127 in the exponent).
  const __m256i add = _mm256_set_epi32(897 << 20, (1 << 28) + 128, 897 << 20, (1 << 28) + 128,
                                       897 << 20, (1 << 28) + 128, 897 << 20, (1 << 28) + 128);
  const __m256i mask = _mm256_set_epi32(0x7ff00000, 0x1fffffff, 0x7ff00000, 0x1fffffff, 0x7ff00000,
                                        0x1fffffff, 0x7ff00000, 0x1fffffff);
  const __m256i limit =
      _mm256_set_epi32(1794 << 20, 256, 1794 << 20, 256, 1794 << 20, 256, 1794 << 20, 256);
  __m256d m[G];
  __m128 s[G];
  __m256i flagged[G];
  for (int g = 0; g < G; ++g) {
    m[g] = _mm256_cvtps_pd(_mm_loadu_ps(mean + 4 * g));
    s[g] = _mm_setzero_ps();
    flagged[g] = _mm256_setzero_si256();
  }
  for (std::size_t i = 0, at = 0; i < n; ++i, at += row_step) {
    for (int g = 0; g < G; ++g) {
      const float* const* c = col + 4 * g;
      const __m128 a = g < side_by_side ? _mm_loadu_ps(c[0] + at)
                                        : _mm_setr_ps(c[0][at], c[1][at], c[2][at], c[3][at]);
      const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(a), m[g]);
      const __m256d t = _mm256_add_pd(_mm256_cvtps_pd(s[g]), _mm256_mul_pd(d, d));
      s[g] = _mm256_cvtpd_ps(t);
      const __m256i w = _mm256_and_si256(_mm256_add_epi32(_mm256_castpd_si256(t), add), mask);
      flagged[g] = _mm256_or_si256(flagged[g], _mm256_cmpgt_epi32(limit, w));
    }
  }
  unsigned lanes = 0;
  for (int g = 0; g < G; ++g) {
    _mm_storeu_ps(out + 4 * g, s[g]);
    // Both halves' flags into the high half's sign bit, one bit per lane.
    const __m256i both = _mm256_or_si256(flagged[g], _mm256_slli_epi64(flagged[g], 32));
    lanes |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(both))) << (4 * g);
  }
  return lanes;
}

bool have_avx2() {
  // The machine's instruction set does not change during a run.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

}  // namespace wolb2::stats

#endif
