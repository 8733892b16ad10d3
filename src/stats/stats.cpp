// Statistics: mean, standard deviation, sorting, percentiles and the
// station statistics record.
//
// Values are single precision. A step that the coprocessor held in its
// extended registers is written with long double and rounded to float where
// the value is stored, so every result has the bits of the original run.
#include "stats/stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "records/result_records.h"
#include "transform/transform.h"

namespace wolb2 {

namespace {

// The number of slots 1..N that an area of `size` elements holds.
std::size_t slots_held(int N, std::size_t size) {
  if (N <= 0) return 0;
  return std::min(static_cast<std::size_t>(N), size);
}

// The slots 1..N that the mean and the standard deviation use: with the
// mask, only slots that both areas hold; without it, the mask is not looked at.
std::size_t slots_used(std::span<const float> A, std::span<const Flag> MASK, int N, bool USEMSK) {
  return USEMSK ? slots_held(N, std::min(A.size(), MASK.size())) : slots_held(N, A.size());
}

// The exchange sort itself: for each I, A(I) takes the extreme of A(I)..A(N).
// Its order matters only where values compare neither less nor greater
// (not-a-number) or compare equal while differing (the two zeros).
void exchange_sort(std::span<float> a, bool descending) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (descending ? a[i] < a[j] : a[i] > a[j]) std::swap(a[i], a[j]);
    }
  }
}

// True when every value orders the same way in any sort: no not-a-number
// and no negative zero (which compares equal to zero but prints and
// interpolates differently).
bool plainly_ordered(std::span<const float> a) {
  for (const float v : a) {
    if (std::isnan(v) || (v == 0.0f && std::signbit(v))) return false;
  }
  return true;
}

// Sorted values kept by one station statistics call: its three percentiles
// sort the very same values, so the second and the third copy can take the
// first sort's order instead of sorting again.
struct SortedValues {
  static constexpr std::size_t CAPACITY = 256;  // more than the 200 slots of a series
  std::array<float, CAPACITY> values;
  int num = -1;  // -1: nothing kept
  // The trace lines of the first copy: the later copies of the same values
  // write the very same lines, so they are formatted once.
  records::Io::KeptRecords lines;
};

// QRSORT(a, n, 1) of all of `a`, with the help of a memo (see StatsMemo)
// when there is one. When the memo's values are the first values of `a`,
// bit for bit, and they and the values after them are plainly ordered, the
// kept order with the later values inserted is the order that any sort
// gives: equal plainly ordered values have equal bits, so the ascending
// order of such values is unique.
void sort_ascending(std::span<float> a, StatsMemo* memo) {
  if (memo == nullptr) return QRSORT(a, static_cast<int>(a.size()), 1);
  const std::size_t k = memo->unsorted.size();
  const bool extends = k > 0 && k <= a.size() && memo->sorted.size() == k &&
                       std::memcmp(memo->unsorted.data(), a.data(), k * sizeof(float)) == 0 &&
                       plainly_ordered(a.subspan(k));
  memo->unsorted.assign(a.begin(), a.end());
  if (extends) {
    std::vector<float>& sorted = memo->sorted;
    for (std::size_t i = k; i < a.size(); ++i) {
      sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), a[i]), a[i]);
    }
    std::copy(sorted.begin(), sorted.end(), a.begin());
    return;
  }
  QRSORT(a, static_cast<int>(a.size()), 1);
  // Only plainly ordered values are kept: the memo's values are so.
  if (plainly_ordered(a)) {
    memo->sorted.assign(a.begin(), a.end());
  } else {
    memo->unsorted.clear();
    memo->sorted.clear();
  }
}

// The percentile routine with an optional store of the sorted values (see
// SortedValues) and an optional memo of an earlier call's copy and sort; with both
// null it is PRCNTL exactly.
void percentile(records::Io& io, int LUNOUT, std::span<const float> A, std::span<const Flag> MASK,
                int N, bool USEMSK, float PERCNT, float& PVAL, int& NUM, std::span<float> WORK,
                SortedValues* sorted, StatsMemo* memo) {
  records::Io::Routine scope(io, "PRCNTL");
  static const records::Layout CALLED("('PRCNTL SUBROUTINE CALLED')");
  static const records::Layout CALLING_TRNSFR("('CALLING TRNSFR FROM PRCNTL')");
  static const records::Layout CALLING_QRSORT("('CALLING QRSORT FROM PRCNTL')");

  io.write(LUNOUT, CALLED);
  // Written as "not within" so that a fraction that is not a number is
  // refused too rather than giving a position outside the values.
  if (!(PERCNT >= 0.0f && PERCNT <= 1.0f)) {
    io.list({" ***** ERROR ***** (PRCNTL): PERCNT IS NOT ", "BETWEEN 0 AND 1:", PERCNT});
    io.stop();
  }

  io.write(LUNOUT, CALLING_TRNSFR);
  // With a memo the store of sorted values is not used (the memo does the same).
  const bool again = memo == nullptr && sorted != nullptr && sorted->num > 0;
  if (memo != nullptr) {
    // The memo holds the lines of the values copied before, the earlier
    // copies of this call's among them.
    TRNSFR(io, LUNOUT, A, MASK, N, USEMSK, 0.0f, WORK, NUM, memo->transfer);
  } else if (again) {
    // The copy the first call made, with the same lines; its values go
    // into the work area in the order the sort gave them.
    io.write_kept(LUNOUT, sorted->lines);
    NUM = sorted->num;
  } else if (sorted != nullptr) {
    sorted->lines.clear();
    records::Io::Keeping keeping(io, LUNOUT, sorted->lines);
    TRNSFR(io, LUNOUT, A, MASK, N, USEMSK, 0.0f, WORK, NUM);
  } else {
    TRNSFR(io, LUNOUT, A, MASK, N, USEMSK, 0.0f, WORK, NUM);
  }

  io.write(LUNOUT, CALLING_QRSORT);
  const std::size_t num =
      NUM > 0 ? static_cast<std::size_t>(NUM) : 0;  // TRNSFR keeps NUM <= WORK.size()
  if (again) {
    std::memcpy(WORK.data(), sorted->values.data(), num * sizeof(float));
  } else {
    sort_ascending(WORK.first(num), memo);
    if (sorted != nullptr && num <= SortedValues::CAPACITY) {
      std::memcpy(sorted->values.data(), WORK.data(), num * sizeof(float));
      sorted->num = NUM;
    }
  }

  // The i-th smallest value stands at position i - 0.5 on the scale of
  // NUM * PERCNT. The position is worked out in the extended registers: the
  // index k comes from the unrounded position, the interpolation weight from
  // the position stored in single precision.
  const long double position = static_cast<long double>(NUM) * PERCNT + 0.5L;
  const long double nudged = position + static_cast<long double>(1.0000000116860974e-07f);
  const int k = static_cast<int>(nudged);
  const float p = static_cast<float>(position);

  if (k <= 0) {
    // Below the first value (and, for a caller that gave no value at all,
    // the first element of the area, as the original did).
    PVAL = WORK.empty() ? std::numeric_limits<float>::quiet_NaN() : WORK[0];
  } else if (k >= NUM) {
    PVAL = WORK[num - 1];
  } else {
    const long double low = WORK[k - 1];
    const long double high = WORK[k];
    PVAL = static_cast<float>(low + (static_cast<long double>(p) - k) * (high - low));
  }
}

// The span IYFST..IYLST has IYLST - IYFST + 1 slots; years far apart do not
// wrap round.
int span_slots(int IYFST, int IYLST) {
  const std::int64_t n = static_cast<std::int64_t>(IYLST) - IYFST + 1;
  return static_cast<int>(std::clamp<std::int64_t>(n, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// True when two areas share memory: then a copy into one changes the other,
// and sorted values kept from an earlier copy may no longer be right.
bool overlap(const void* a_begin, std::size_t a_bytes, const void* b_begin, std::size_t b_bytes) {
  const auto a = reinterpret_cast<std::uintptr_t>(a_begin);
  const auto b = reinterpret_cast<std::uintptr_t>(b_begin);
  return a < b + b_bytes && b < a + a_bytes;
}

// The steps of the sums, shared by GETMN, GETSD and column_means_and_sds so
// that every caller rounds alike: the running sum of the mean is stored in
// single precision after each addition; each squared deviation is formed in
// the extended registers and added to the stored single-precision sum.
inline void add_value(float& sum, float a) { sum += a; }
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

// GETMN of the present values (USEMSK) with the help of the memo: the
// running sum of GETMN adds the present values in slot order, so when the
// values the memo summed are the first present values, bit for bit, the
// sum goes on from the memo's. False, with AVG untouched, when GETMN itself
// must run: without the mask, or with no value present (GETMN stops the
// run then).
bool mean_from_memo(std::span<const float> A, std::span<const Flag> MASK, int N, bool USEMSK,
                    StatsMemo& memo, float& AVG) {
  if (!USEMSK) return false;
  const std::size_t n = slots_used(A, MASK, N, USEMSK);
  std::vector<float>& now = memo.scratch;
  now.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (MASK[i]) now.push_back(A[i]);
  }
  if (now.empty()) return false;
  const std::size_t k = memo.present.size();
  float sum = 0.0f;
  std::size_t from = 0;
  if (k > 0 && k <= now.size() &&
      std::memcmp(memo.present.data(), now.data(), k * sizeof(float)) == 0) {
    sum = memo.present_sum;
    from = k;
  }
  for (std::size_t j = from; j < now.size(); ++j) add_value(sum, now[j]);
  std::swap(memo.present, now);
  memo.present_sum = sum;
  AVG = sum / static_cast<float>(static_cast<int>(memo.present.size()));
  return true;
}

// STATS itself, with the memo of an earlier call when there is one.
void station_statistics(records::Io& io, std::span<const float> A, std::span<const Flag> MASK,
                        bool USEMSK, int IYFST, int IYLST, int I343, int LUNOUT, int& NUM,
                        std::span<float> WORK, StatsMemo* memo);

}  // namespace

void GETMN(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float& AVG) {
  records::Io::Routine scope(io, "GETMN");
  const std::size_t n = slots_used(A, MASK, N, USEMSK);
  // The running sum is stored after every addition: single-precision
  // accumulation in slot order.
  AVG = 0.0f;
  int count = 0;
  if (USEMSK) {
    for (std::size_t i = 0; i < n; ++i) {
      if (MASK[i]) {
        ++count;
        add_value(AVG, A[i]);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) add_value(AVG, A[i]);
    count = static_cast<int>(n);
  }
  if (count < 1) {
    io.list({" ***** ERROR ***** (GETMN): NO DATA VALUES"});
    io.stop();
  }
  AVG = AVG / static_cast<float>(count);
}

void GETSD(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float AVG, float& SD) {
  records::Io::Routine scope(io, "GETSD");
  const std::size_t n = slots_used(A, MASK, N, USEMSK);
  const long double mean = AVG;
  SD = 0.0f;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (USEMSK && !MASK[i]) continue;
    ++count;
    add_squared_deviation(SD, A[i], mean);
  }
  if (count < 2) {
    io.list({" ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"});
    io.stop();
  }
  SD = deviation_of(SD, count);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define WOLB2_SQUARES_AVX2 1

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
// kVectorColumns columns are taken at once: eight vectors of four, so that
// eight chains of dependent roundings proceed side by side (a row's work
// for all of them then takes about as long as one chain's latency).
constexpr int kVectorColumns = 32;

// Column l's element i is col[l][i * row_step]; the first `side_by_side`
// groups of four columns lie side by side (col[l] + 1 == col[l + 1]) and
// are loaded at once.
__attribute__((target("avx2"))) unsigned squares_of_columns(const float* const col[kVectorColumns],
                                                            std::size_t row_step, int side_by_side,
                                                            std::size_t n,
                                                            const float mean[kVectorColumns],
                                                            float out[kVectorColumns]) {
  constexpr int G = kVectorColumns / 4;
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
#endif

}  // namespace

void column_means_and_sds(std::span<const float> A, std::size_t stride, int count, int N,
                          std::span<float> AVG, std::span<float> SD) {
  ColumnSums sums;
  column_means_and_sds(A, stride, count, N, AVG, SD, sums);
}

namespace {

// column_means_and_sds over element (i, c) = A[i * row_step + c * column_step].
void means_and_sds(std::span<const float> A, std::size_t row_step, std::size_t column_step,
                   int count, int N, std::span<float> AVG, std::span<float> SD,
                   ColumnSums& running) {
  const std::size_t n = N > 0 ? std::size_t(N) : 0;
  const std::size_t columns = count > 0 ? std::size_t(count) : 0;
  if (columns == 0) return;
  // Every element used lies inside A (checked here once, so that the loops
  // below can step through it by pointer).
  const float* const base =
      n == 0 ? A.data() : A.first((n - 1) * row_step + (columns - 1) * column_step + 1).data();
  if (running.sums.size() != columns || running.rows > n) {
    running.sums.assign(columns, 0.0f);
    running.rows = 0;
  }
  // The running sums go on from the rows summed before, in row order: the
  // same additions, in the same order, as a sum over all the rows.
  for (std::size_t c = 0; c < columns; ++c) {
    const float* const col = base + c * column_step;
    for (std::size_t i = running.rows; i < n; ++i) add_value(running.sums[c], col[i * row_step]);
  }
  running.rows = n;

  // Columns are taken 32 at a time so that their sums of squares, each a
  // chain of dependent roundings, proceed side by side.
  constexpr int kLanes = 32;
  for (int c0 = 0; c0 < count; c0 += kLanes) {
    const int lanes = std::min(kLanes, count - c0);
    const float* col[kLanes];
    float mean[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const std::size_t c = std::size_t(c0 + std::min(l, lanes - 1));
      col[l] = base + c * column_step;
      mean[l] = running.sums[c] / static_cast<float>(N);
    }

    float squares[kLanes] = {};
    unsigned redo = ~0u >> (32 - kLanes);  // lanes to work out in extended precision
#ifdef WOLB2_SQUARES_AVX2
    if (have_avx2()) {
      static_assert(kLanes == kVectorColumns);
      // Groups of four side by side when the columns are, all four of
      // them real (the repeated last column of a short group is not).
      const int side_by_side = column_step == 1 ? lanes / 4 : 0;
      redo = squares_of_columns(col, row_step, side_by_side, n, mean, squares);
    }
#endif
    // The extended-precision steps, four columns side by side, for every
    // group of four that holds a lane to redo (on a machine without AVX2,
    // all of them).
    for (int g = 0; g < kLanes; g += 4) {
      if (((redo >> g) & 0xfu) == 0) continue;
      long double extended_mean[4];
      for (int l = 0; l < 4; ++l) {
        extended_mean[l] = mean[g + l];
        squares[g + l] = 0.0f;
      }
      for (std::size_t i = 0; i < n; ++i) {
        for (int l = 0; l < 4; ++l) {
          add_squared_deviation(squares[g + l], col[g + l][i * row_step], extended_mean[l]);
        }
      }
    }
    for (int l = 0; l < lanes; ++l) {
      AVG[std::size_t(c0 + l)] = mean[l];
      SD[std::size_t(c0 + l)] = deviation_of(squares[l], N);
    }
  }
}

}  // namespace

void column_means_and_sds(std::span<const float> A, std::size_t stride, int count, int N,
                          std::span<float> AVG, std::span<float> SD, ColumnSums& running) {
  means_and_sds(A, 1, stride, count, N, AVG, SD, running);
}

void row_major_means_and_sds(std::span<const float> A, std::size_t row_stride, int count, int N,
                             std::span<float> AVG, std::span<float> SD, ColumnSums& running) {
  means_and_sds(A, row_stride, 1, count, N, AVG, SD, running);
}

void QRSORT(std::span<float> A, int N, int MODE) {
  const std::size_t n = slots_held(N, A.size());
  if (n < 2) return;
  const std::span<float> a = A.first(n);
  const bool descending = MODE == 2;
  if (!plainly_ordered(a)) {
    exchange_sort(a, descending);
  } else if (descending) {
    std::sort(a.begin(), a.end(), std::greater<float>());
  } else {
    std::sort(a.begin(), a.end());
  }
}

void PRCNTL(records::Io& io, int LUNOUT, std::span<const float> A, std::span<const Flag> MASK,
            int N, bool USEMSK, float PERCNT, float& PVAL, int& NUM, std::span<float> WORK) {
  percentile(io, LUNOUT, A, MASK, N, USEMSK, PERCNT, PVAL, NUM, WORK, nullptr, nullptr);
}

void STATS(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, bool USEMSK,
           int IYFST, int IYLST, int I343, int LUNOUT, int& NUM, std::span<float> WORK) {
  station_statistics(io, A, MASK, USEMSK, IYFST, IYLST, I343, LUNOUT, NUM, WORK, nullptr);
}

void STATS(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, bool USEMSK,
           int IYFST, int IYLST, int I343, int LUNOUT, int& NUM, std::span<float> WORK,
           StatsMemo& memo) {
  station_statistics(io, A, MASK, USEMSK, IYFST, IYLST, I343, LUNOUT, NUM, WORK, &memo);
}

namespace {

void station_statistics(records::Io& io, std::span<const float> A, std::span<const Flag> MASK,
                        bool USEMSK, int IYFST, int IYLST, int I343, int LUNOUT, int& NUM,
                        std::span<float> WORK, StatsMemo* memo) {
  records::Io::Routine scope(io, "STATS");
  static const records::Layout CALLED("('STATS SUBROUTINE CALLED')");
  static const records::Layout CALLING_PRCNTL("('CALLING PRCNTL FROM STATS')");
  static const records::Layout RECORD(records::result::STATS);
  static const records::Layout WORK_LINE(
      "('WORK(1)=AVG',G11.4,'WORK(2)=SD',G11.4,'WORK(3)=RMED',G11.4,'WORK(4)=PLOW',G11.4,"
      "'WORK(5)=PHI',G11.4)");

  io.write(LUNOUT, CALLED);
  const int N = span_slots(IYFST, IYLST);

  float AVG = 0.0f;
  float SD = 0.0f;
  if (memo == nullptr || !mean_from_memo(A, MASK, N, USEMSK, *memo, AVG)) {
    GETMN(io, A, MASK, N, USEMSK, AVG);
  }
  GETSD(io, A, MASK, N, USEMSK, AVG, SD);

  // The three percentiles copy the same values; the later two reuse the
  // first sort unless the series shares memory with the work area.
  SortedValues sorted;
  SortedValues* reuse = &sorted;
  if (memo != nullptr) {
    reuse = nullptr;  // the memo does the same and more
  } else if (overlap(A.data(), A.size_bytes(), WORK.data(), WORK.size_bytes()) ||
             overlap(MASK.data(), MASK.size_bytes(), WORK.data(), WORK.size_bytes())) {
    reuse = nullptr;
  }

  float RMED = 0.0f;
  float PLOW = 0.0f;
  float PHI = 0.0f;
  io.write(LUNOUT, CALLING_PRCNTL);
  percentile(io, LUNOUT, A, MASK, N, USEMSK, 0.5f, RMED, NUM, WORK, reuse, memo);
  if (I343 == 0) {
    // Equal thirds.
    percentile(io, LUNOUT, A, MASK, N, USEMSK, 0.3333333432674408f, PLOW, NUM, WORK, reuse, memo);
    percentile(io, LUNOUT, A, MASK, N, USEMSK, 0.6666666865348816f, PHI, NUM, WORK, reuse, memo);
  } else {
    // The 30-40-30 split.
    io.write(LUNOUT, CALLING_PRCNTL);
    percentile(io, LUNOUT, A, MASK, N, USEMSK, 0.30000001192092896f, PLOW, NUM, WORK, reuse, memo);
    percentile(io, LUNOUT, A, MASK, N, USEMSK, 0.699999988079071f, PHI, NUM, WORK, reuse, memo);
  }

  if (LUNOUT > 0) io.write(LUNOUT, RECORD, {IYFST, IYLST, NUM, AVG, SD, RMED, PLOW, PHI});

  // The results go over the first five sorted values; the sorted values
  // after them stay for the caller.
  const float results[5] = {AVG, SD, RMED, PLOW, PHI};
  const std::size_t kept = std::min<std::size_t>(5, WORK.size());
  std::copy_n(results, kept, WORK.begin());
  io.write(LUNOUT, WORK_LINE, {AVG, SD, RMED, PLOW, PHI});
}

}  // namespace

}  // namespace wolb2
