// Inside the statistics: the kernel of the column statistics, the sums of
// squared deviations of many columns at once (column_squares_avx2.cpp).
#pragma once

#include <cstddef>

namespace wolb2::stats {

// The columns the kernel takes at once.
inline constexpr int KERNEL_COLUMNS = 32;

#if defined(__x86_64__) && defined(__GNUC__)
#define WOLB2_COLUMN_SQUARES_AVX2 1

// Whether the machine has AVX2.
bool have_avx2();

// For each of the KERNEL_COLUMNS columns l (element i is
// col[l][i * row_step], i < n), the sum of the squared deviations about
// mean[l] as the extended-precision steps of GETSD form it, into out[l];
// the first `side_by_side` groups of four columns lie side by side
// (col[l] + 1 == col[l + 1]). Returns the lanes whose sums it could not
// vouch for, one bit each: those must be worked out again.
unsigned squares_of_columns_avx2(const float* const col[KERNEL_COLUMNS], std::size_t row_step,
                                 int side_by_side, std::size_t n, const float mean[KERNEL_COLUMNS],
                                 float out[KERNEL_COLUMNS]);
#endif

}  // namespace wolb2::stats
