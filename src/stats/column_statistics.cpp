#include "stats/column_statistics.h"

#include <algorithm>

#include "stats/column_squares.h"
#include "stats/sums.h"

namespace wolb2::stats {

void means_and_sds_by_rows(std::span<const float> A, std::size_t row_stride, int count, int N,
                           std::span<const float> sums, std::span<float> AVG, std::span<float> SD,
                           ColumnKernel kernel) {
  const std::size_t n = N > 0 ? std::size_t(N) : 0;
  const std::size_t columns = count > 0 ? std::size_t(count) : 0;
  if (columns == 0 || n == 0) return;
  // Every element used lies inside A (checked here once, so that the loops
  // below can step through it by pointer).
  const float* const base = A.first((n - 1) * row_stride + columns).data();

  // Columns are taken KERNEL_COLUMNS at a time so that their sums of
  // squares, each a chain of dependent roundings, proceed side by side.
  for (int c0 = 0; c0 < count; c0 += KERNEL_COLUMNS) {
    const int lanes = std::min(KERNEL_COLUMNS, count - c0);
    const float* col[KERNEL_COLUMNS];
    float mean[KERNEL_COLUMNS];
    for (int l = 0; l < KERNEL_COLUMNS; ++l) {
      // A short last group repeats its last column.
      const std::size_t c = std::size_t(c0 + std::min(l, lanes - 1));
      col[l] = base + c;
      mean[l] = sums[c] / static_cast<float>(N);
    }

    float squares[KERNEL_COLUMNS] = {};
    unsigned redo = ~0u >> (32 - KERNEL_COLUMNS);  // lanes to work out in extended precision
#ifdef WOLB2_COLUMN_SQUARES_AVX2
    if (kernel == ColumnKernel::fastest && have_avx2()) {
      // Groups of four side by side, all four of them real (the repeated
      // last column of a short group is not).
      redo = squares_of_columns_avx2(col, row_stride, lanes / 4, n, mean, squares);
    }
#else
    (void)kernel;
#endif
    // The extended-precision steps, four columns side by side, for every
    // group of four that holds a lane to redo (with the scalar kernel, or
    // on a machine without AVX2, all of them).
    for (int g = 0; g < KERNEL_COLUMNS; g += 4) {
      if (((redo >> g) & 0xfu) == 0) continue;
      long double extended_mean[4];
      for (int l = 0; l < 4; ++l) {
        extended_mean[l] = mean[g + l];
        squares[g + l] = 0.0f;
      }
      for (std::size_t i = 0; i < n; ++i) {
        for (int l = 0; l < 4; ++l) {
          add_squared_deviation(squares[g + l], col[g + l][i * row_stride], extended_mean[l]);
        }
      }
    }
    for (int l = 0; l < lanes; ++l) {
      const std::size_t c = std::size_t(c0) + std::size_t(l);
      AVG[c] = mean[l];
      SD[c] = deviation_of(squares[l], N);
    }
  }
}

}  // namespace wolb2::stats
