// Sorting and percentiles.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>

#include "records/trace_lines.h"
#include "stats/percentile.h"
#include "stats/stats.h"
#include "stats/sums.h"
#include "transform/transform.h"

namespace wolb2 {

namespace {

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

}  // namespace

namespace stats {

const PercentileLines& percentile_lines() {
  namespace lines = records::trace::prcntl;
  static const records::Layout CALLED(lines::CALLED);
  static const records::Layout CALLING_TRNSFR(lines::CALLING_TRNSFR);
  static const records::Layout CALLING_QRSORT(lines::CALLING_QRSORT);
  static const PercentileLines layouts{CALLED, CALLING_TRNSFR, CALLING_QRSORT};
  return layouts;
}

void check_fraction(records::Io& io, float PERCNT) {
  // Written as "not within" so that a fraction that is not a number is
  // refused too rather than giving a position outside the values.
  if (!(PERCNT >= 0.0f && PERCNT <= 1.0f)) {
    io.list({" ***** ERROR ***** (PRCNTL): PERCNT IS NOT ", "BETWEEN 0 AND 1:", PERCNT});
    io.stop();
  }
}

float read_percentile(std::span<const float> WORK, int NUM, float PERCNT) {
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
    return WORK.empty() ? std::numeric_limits<float>::quiet_NaN() : WORK[0];
  }
  if (k >= NUM) return WORK[static_cast<std::size_t>(NUM) - 1];
  const long double low = WORK[static_cast<std::size_t>(k) - 1];
  const long double high = WORK[static_cast<std::size_t>(k)];
  return static_cast<float>(low + (static_cast<long double>(p) - k) * (high - low));
}

bool plainly_ordered(std::span<const float> a) {
  for (const float v : a) {
    if (std::isnan(v) || (v == 0.0f && std::signbit(v))) return false;
  }
  return true;
}

}  // namespace stats

void QRSORT(std::span<float> A, int N, int MODE) {
  const std::size_t n = stats::slots_held(N, A.size());
  if (n < 2) return;
  const std::span<float> a = A.first(n);
  const bool descending = MODE == 2;
  // Plainly ordered values come out of any sort in the exchange sort's
  // order: equal ones have equal bits.
  if (!stats::plainly_ordered(a)) {
    exchange_sort(a, descending);
  } else if (descending) {
    std::sort(a.begin(), a.end(), std::greater<float>());
  } else {
    std::sort(a.begin(), a.end());
  }
}

void PRCNTL(records::Io& io, int LUNOUT, std::span<const float> A, std::span<const Flag> MASK,
            int N, bool USEMSK, float PERCNT, float& PVAL, int& NUM, std::span<float> WORK) {
  records::Io::Routine scope(io, "PRCNTL");
  const stats::PercentileLines& lines = stats::percentile_lines();
  io.write(LUNOUT, lines.called);
  stats::check_fraction(io, PERCNT);
  io.write(LUNOUT, lines.calling_trnsfr);
  TRNSFR(io, LUNOUT, A, MASK, N, USEMSK, 0.0f, WORK, NUM);
  io.write(LUNOUT, lines.calling_qrsort);
  QRSORT(WORK, NUM, 1);
  PVAL = stats::read_percentile(WORK, NUM, PERCNT);
}

}  // namespace wolb2
