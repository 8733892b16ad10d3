#include "stats/origin_statistics.h"

#include "stats/column_statistics.h"
#include "stats/station_statistics.h"
#include "stats/stats.h"
#include "stats/sums.h"

namespace wolb2 {

void OriginStatistics::station_statistics(records::Io& io, std::span<const float> A,
                                          std::span<const Flag> MASK, int IYFST, int IYLST,
                                          int I343, int LUNOUT, int& NUM, std::span<float> WORK) {
  // A work area that shares memory with the series changes it as the
  // percentiles copy: STATS itself.
  if (stats::share_memory(A, WORK) || stats::share_memory(MASK, WORK)) {
    STATS(io, A, MASK, true, IYFST, IYLST, I343, LUNOUT, NUM, WORK);
    return;
  }

  records::Io::Routine scope(io, "STATS");
  io.write(LUNOUT, stats::station_statistics_lines().called);
  const int N = stats::span_slots(IYFST, IYLST);
  values_.take(io, A, MASK, N, WORK.size());

  // The mean goes on from the sum of the values summed before; only when
  // the copy did not take every present value (or there is none, and
  // GETMN stops the run) is it GETMN's own.
  float AVG = 0.0f;
  float SD = 0.0f;
  if (values_.complete() && values_.count() > 0) {
    AVG = values_.sum() / static_cast<float>(values_.count());
  } else {
    GETMN(io, A, MASK, N, true, AVG);
  }
  GETSD(io, A, MASK, N, true, AVG, SD);

  stats::write_station_statistics(
      io, LUNOUT, IYFST, IYLST, I343, AVG, SD, NUM, WORK, [&](float PERCNT, float& PVAL) {
        stats::percentile_of(io, LUNOUT, values_, PERCNT, PVAL, NUM, WORK);
      });
}

void OriginStatistics::column_statistics(records::Io& io, std::span<const float> X,
                                         std::size_t rows, int first_column, int count, int N,
                                         std::span<float> AVG, std::span<float> SD) {
  const auto column = [&](int c) { return X.subspan(std::size_t(first_column - 1 + c) * rows); };
  // Too few rows for a deviation: GETMN and GETSD themselves, which stop the run.
  if (N < GETSD_FEWEST_VALUES) {
    for (int c = 0; c < count; ++c) {
      GETMN(io, column(c), {}, N, false, AVG[std::size_t(c)]);
      GETSD(io, column(c), {}, N, false, AVG[std::size_t(c)], SD[std::size_t(c)]);
    }
    return;
  }
  if (count <= 0) return;
  const std::size_t n = std::size_t(N);
  const std::size_t columns = std::size_t(count);
  if (count != count_ || first_column != first_column_ || n < rows_copied_) {
    first_column_ = first_column;
    count_ = count;
    rows_copied_ = 0;
    sums_.assign(columns, 0.0f);
  }
  // The rows added since the last call: copied, and added to the sums in
  // row order, the same additions in the same order as a sum over all rows.
  by_rows_.resize(n * columns);
  for (std::size_t c = 0; c < columns; ++c) {
    const std::span<const float> x = column(int(c)).first(n);
    for (std::size_t r = rows_copied_; r < n; ++r) {
      by_rows_[r * columns + c] = x[r];
      stats::add_value(sums_[c], x[r]);
    }
  }
  rows_copied_ = n;
  stats::means_and_sds_by_rows(by_rows_, columns, count, N, sums_, AVG, SD, kernel_);
}

}  // namespace wolb2
