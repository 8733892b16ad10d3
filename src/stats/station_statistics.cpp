// The station statistics record: mean, standard deviation, median and the
// two class limits of a span of years.
#include "stats/station_statistics.h"

#include "records/result_records.h"
#include "records/trace_lines.h"
#include "stats/span_values.h"
#include "stats/stats.h"
#include "stats/sums.h"

namespace wolb2 {

namespace stats {

const StationStatisticsLines& station_statistics_lines() {
  namespace lines = records::trace::stats;
  static const records::Layout CALLED(lines::CALLED);
  static const records::Layout CALLING_PRCNTL(lines::CALLING_PRCNTL);
  static const records::Layout RECORD(records::result::STATS);
  static const records::Layout WORK_LINE(lines::WORK_LINE);
  static const StationStatisticsLines layouts{CALLED, CALLING_PRCNTL, RECORD, WORK_LINE};
  return layouts;
}

}  // namespace stats

void STATS(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, bool USEMSK,
           int IYFST, int IYLST, int I343, int LUNOUT, int& NUM, std::span<float> WORK) {
  records::Io::Routine scope(io, "STATS");
  io.write(LUNOUT, stats::station_statistics_lines().called);
  const int N = stats::span_slots(IYFST, IYLST);

  float AVG = 0.0f;
  float SD = 0.0f;
  GETMN(io, A, MASK, N, USEMSK, AVG);
  GETSD(io, A, MASK, N, USEMSK, AVG, SD);

  // The three percentiles copy and sort the same values: they are taken
  // once. Not so without the mask, nor when the series shares memory with
  // the work area, where each copy changes what the next one copies: then
  // each percentile is PRCNTL itself.
  if (!USEMSK || stats::share_memory(A, WORK) || stats::share_memory(MASK, WORK)) {
    stats::write_station_statistics(
        io, LUNOUT, IYFST, IYLST, I343, AVG, SD, NUM, WORK, [&](float PERCNT, float& PVAL) {
          PRCNTL(io, LUNOUT, A, MASK, N, USEMSK, PERCNT, PVAL, NUM, WORK);
        });
    return;
  }
  stats::SpanValues values;
  values.take(io, A, MASK, N, WORK.size());
  stats::write_station_statistics(
      io, LUNOUT, IYFST, IYLST, I343, AVG, SD, NUM, WORK, [&](float PERCNT, float& PVAL) {
        stats::percentile_of(io, LUNOUT, values, PERCNT, PVAL, NUM, WORK);
      });
}

}  // namespace wolb2
