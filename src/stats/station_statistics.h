// Inside the statistics: what STATS and the statistics at successive
// origins (OriginStatistics) write in the same way once the mean and the
// standard deviation are known.
#pragma once

#include <algorithm>
#include <span>

#include "records/records.h"

namespace wolb2::stats {

// The layouts of STATS: its first trace line, the line before the
// percentiles, the STATS record and the WORK line.
struct StationStatisticsLines {
  const records::Layout& called;
  const records::Layout& calling_prcntl;
  const records::Layout& record;
  const records::Layout& work;
};
const StationStatisticsLines& station_statistics_lines();

// The class limits: equal thirds (I343 = 0) or the 30-40-30 split.
inline constexpr float THIRD = 0.3333333432674408f;
inline constexpr float TWO_THIRDS = 0.6666666865348816f;
inline constexpr float THIRTY_PERCENT = 0.30000001192092896f;
inline constexpr float SEVENTY_PERCENT = 0.699999988079071f;

// STATS from its percentiles on: the median and the two class limits, each
// from percentile(PERCNT, PVAL), which writes PRCNTL's lines and sets NUM and
// WORK as PRCNTL does; then the STATS record, the five results over
// WORK(1..5) (the sorted values after them stay for the caller) and the
// WORK line.
template <typename Percentile>
void write_station_statistics(records::Io& io, int LUNOUT, int IYFST, int IYLST, int I343,
                              float AVG, float SD, int& NUM, std::span<float> WORK,
                              Percentile&& percentile) {
  const StationStatisticsLines& lines = station_statistics_lines();
  float RMED = 0.0f;
  float PLOW = 0.0f;
  float PHI = 0.0f;
  io.write(LUNOUT, lines.calling_prcntl);
  percentile(0.5f, RMED);
  if (I343 == 0) {
    percentile(THIRD, PLOW);
    percentile(TWO_THIRDS, PHI);
  } else {
    io.write(LUNOUT, lines.calling_prcntl);
    percentile(THIRTY_PERCENT, PLOW);
    percentile(SEVENTY_PERCENT, PHI);
  }

  if (LUNOUT > 0) io.write(LUNOUT, lines.record, {IYFST, IYLST, NUM, AVG, SD, RMED, PLOW, PHI});

  const float results[5] = {AVG, SD, RMED, PLOW, PHI};
  std::copy_n(results, std::min<std::size_t>(5, WORK.size()), WORK.begin());
  io.write(LUNOUT, lines.work, {AVG, SD, RMED, PLOW, PHI});
}

}  // namespace wolb2::stats
