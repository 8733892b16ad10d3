// The statistics that the forecast engine takes at every forecast origin of
// a station, carried from one origin to the next.
//
// At each origin the engine takes the mean and standard deviation of every
// predictor column over the rows in use (GETMN and GETSD) and the station
// statistics of the series up to the origin (STATS). From one origin to the
// next the rows in use and the series grow by a year, so most of that work
// was done at the origin before: the column sums, the values the
// percentiles copy, their trace lines and their order. An OriginStatistics
// carries that from origin to origin and gives, bit for bit and line for
// line, what the routines give; where what it carries does not fit (another
// series, a changed value) it starts afresh. The engine makes one for each
// station.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "records/records.h"
#include "stats/span_values.h"

namespace wolb2 {

// How the column statistics form their sums of squares: the fastest way
// the machine offers (AVX2, checked so that it is exact), or the scalar
// extended-precision steps alone. Both give the same bits; tests compare them.
enum class ColumnKernel { fastest, scalar };

class OriginStatistics {
 public:
  explicit OriginStatistics(ColumnKernel kernel = ColumnKernel::fastest) : kernel_(kernel) {}

  // STATS(io, A, MASK, true, IYFST, IYLST, I343, LUNOUT, NUM, WORK).
  void station_statistics(records::Io& io, std::span<const float> A, std::span<const Flag> MASK,
                          int IYFST, int IYLST, int I343, int LUNOUT, int& NUM,
                          std::span<float> WORK);

  // For c = 0 .. count-1, AVG(c) and SD(c): GETMN and GETSD without the
  // mask of rows 1 .. N of column first_column + c (1-based) of the matrix
  // X, stored column by column with `rows` rows. Between calls the rows
  // used before must be unchanged. With N below 2, GETMN and GETSD
  // themselves, which stop the run.
  void column_statistics(records::Io& io, std::span<const float> X, std::size_t rows,
                         int first_column, int count, int N, std::span<float> AVG,
                         std::span<float> SD);

 private:
  ColumnKernel kernel_;
  stats::SpanValues values_;  // what the percentiles copied at the origin before
  // The columns of the last call, laid out row by row so that the kernel
  // loads four of them at once, and their sums over the rows copied.
  int first_column_ = 0;
  int count_ = 0;
  std::size_t rows_copied_ = 0;
  std::vector<float> by_rows_;
  std::vector<float> sums_;
};

}  // namespace wolb2
