// Inside the statistics: the steps of the sums, shared by GETMN, GETSD, the
// column statistics and the statistics at successive origins so that every
// one of them rounds alike, and the slots a routine looks at.
//
// Values are single precision. A step that the coprocessor held in its
// extended registers is written with long double and rounded to float where
// the value is stored, so every result has the bits of the original run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "records/records.h"

namespace wolb2::stats {

// The running sum of the mean is stored in single precision after each
// addition.
inline void add_value(float& sum, float a) { sum += a; }

// Each squared deviation is formed in the extended registers and added to
// the stored single-precision sum.
inline void add_squared_deviation(float& sum, float a, long double mean) {
  const long double d = a - mean;
  sum = static_cast<float>(sum + d * d);
}

// Divisor n: the root mean square deviation about the mean. The quotient is
// stored before the root is taken; it is never negative.
inline float deviation_of(float sum, int count) {
  const float quotient = sum / static_cast<float>(count);
  return std::sqrt(quotient);
}

// The number of slots 1..N that an area of `size` elements holds.
inline std::size_t slots_held(int N, std::size_t size) {
  if (N <= 0) return 0;
  return std::min(static_cast<std::size_t>(N), size);
}

// The slots 1..N that the mean and the standard deviation use: with the
// mask, only slots that both areas hold; without it, the mask is not looked at.
inline std::size_t slots_used(std::span<const float> A, std::span<const Flag> MASK, int N,
                              bool USEMSK) {
  return USEMSK ? slots_held(N, std::min(A.size(), MASK.size())) : slots_held(N, A.size());
}

// The span IYFST..IYLST has IYLST - IYFST + 1 slots; years far apart do not
// wrap round.
inline int span_slots(int IYFST, int IYLST) {
  const std::int64_t n = static_cast<std::int64_t>(IYLST) - IYFST + 1;
  return static_cast<int>(std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// True when two areas share memory: then a copy into one changes the other.
template <typename A, typename B>
bool share_memory(std::span<A> a, std::span<B> b) {
  const auto a_begin = reinterpret_cast<std::uintptr_t>(a.data());
  const auto b_begin = reinterpret_cast<std::uintptr_t>(b.data());
  return a_begin < b_begin + b.size_bytes() && b_begin < a_begin + a.size_bytes();
}

}  // namespace wolb2::stats
