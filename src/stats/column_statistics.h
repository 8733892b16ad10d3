// Inside the statistics: the mean and the standard deviation of many
// columns at once, each exactly as GETMN and GETSD give it.
#pragma once

#include <cstddef>
#include <span>

#include "stats/origin_statistics.h"

namespace wolb2::stats {

// The mean and standard deviation of `count` columns of a matrix laid out
// row by row (element i of column c is A[i * row_stride + c], for
// row_stride >= count) over its rows 0 .. N-1, N >= 2, each as GETMN and
// GETSD without the mask give it: `sums` holds each column's sum of those
// rows, added in row order as GETMN adds them. AVG(c) and SD(c) receive
// column c's results. The kernel chooses how the sums of squares are
// formed; every kernel gives the same bits.
void means_and_sds_by_rows(std::span<const float> A, std::size_t row_stride, int count, int N,
                           std::span<const float> sums, std::span<float> AVG, std::span<float> SD,
                           ColumnKernel kernel);

}  // namespace wolb2::stats
