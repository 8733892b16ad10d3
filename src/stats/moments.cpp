// Mean and standard deviation of a series.
#include <cstddef>

#include "stats/stats.h"
#include "stats/sums.h"

namespace wolb2 {

// Mean and standard deviation over the slots in use, or only the flagged ones with USEMSK. Both
// accumulate in the caller's float, slot by slot, so order and precision shape the result, which
// the column statistics must match bit for bit.
void GETMN(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float& AVG) {
  records::Io::Routine scope(io, "GETMN");
  const std::size_t n = stats::slots_used(A, MASK, N, USEMSK);
  // The running sum is stored after every addition: single-precision
  // accumulation in slot order.
  AVG = 0.0f;
  int count = 0;
  if (USEMSK) {
    for (std::size_t i = 0; i < n; ++i) {
      if (MASK[i]) {
        ++count;
        stats::add_value(AVG, A[i]);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) stats::add_value(AVG, A[i]);
    count = static_cast<int>(n);
  }
  // Tested before the division, since a mask with no slot set leaves count at 0.
  if (count < GETMN_FEWEST_VALUES) {
    io.list({" ***** ERROR ***** (GETMN): NO DATA VALUES"});
    io.stop();
  }
  AVG = AVG / static_cast<float>(count);
}

void GETSD(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float AVG, float& SD) {
  records::Io::Routine scope(io, "GETSD");
  const std::size_t n = stats::slots_used(A, MASK, N, USEMSK);
  const long double mean = AVG;
  // SD holds the running sum of squared deviations until deviation_of turns it into the result.
  SD = 0.0f;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Masked-out slots do not count towards the divisor either.
    if (USEMSK && !MASK[i]) continue;
    ++count;
    stats::add_squared_deviation(SD, A[i], mean);
  }
  if (count < GETSD_FEWEST_VALUES) {
    io.list({" ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"});
    io.stop();
  }
  SD = stats::deviation_of(SD, count);
}

}  // namespace wolb2
