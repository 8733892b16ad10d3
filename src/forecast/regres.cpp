// REGRES: the forecast engine's frame, in the order of its stages (see
// engine.h): the derived sizes, the array-limit check, the areas, the
// forward transformation, the FREQS record, the intercept, the NTREND
// predictors, the predictand and frequency columns, and the origins.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "forecast/engine.h"
#include "forecast/forecast.h"
#include "records/result_records.h"
#include "records/trace_lines.h"
#include "transform/transform.h"

namespace wolb2 {

using records::Layout;
using records::Value;
namespace lines = records::trace::regres;

namespace {

void check_array_limit(records::Io& io, int NDATA, int MAXDAT) {
  if (NDATA <= MAXDAT) return;
  io.list({" ***** ERROR *****  (REGRES): NUMBER OF DATA", "VALUES > MAXIMUM ARRAY LIMIT (", NDATA,
           ":", MAXDAT, ")"});
  io.stop();
}

void write_frequencies(records::Io& io, int LUNOUT, const ForecastOptions& o) {
  static const Layout FREQS(records::result::FREQS);
  std::vector<Value> freqs;
  freqs.reserve(std::size_t(std::max(o.NFREQ, 0)));
  for (int k = 0; k < o.NFREQ; ++k) {
    freqs.emplace_back(std::size_t(k) < o.FREQ.size() ? o.FREQ[std::size_t(k)] : 0.0f);
  }
  io.write(LUNOUT, FREQS, freqs);
}

// The NTREND predictors; returns NPRED, lowered by one when the five-year
// predictor is dropped.
int trend_predictors(engine::Station& s, int NPRED) {
  if (s.options.NTREND == 3) {
    engine::reference_predictors(s, NPRED);
  } else if (s.options.NTREND == 1 && !engine::five_year_predictor(s, NPRED)) {
    return NPRED - 1;
  }
  return NPRED;
}

// The predictand column IPC: the transformed values of the present years.
void predictand_column(engine::Station& s, int NPRED, int IPC, bool dropped) {
  static const Layout SETTING_UP(lines::SETTING_UP);
  static const Layout PREDICTAND(lines::PREDICTAND);
  if (!dropped) s.io.write(s.LUNOUT, SETTING_UP);
  int NUM = 0;
  TRNSFR(s.io, s.LUNOUT, s.DATA, s.MASK, s.NDATA, true, 0.0f, s.X.from(1, IPC), NUM);
  s.io.write(s.LUNOUT, PREDICTAND, {NPRED + 1, NUM > 0 ? s.X(1, IPC) : 0.0f, NUM});
}

}  // namespace

RegressionSizes regression_sizes(int NFIRST, const ForecastOptions& o) {
  const int NLAST = o.ILAST + o.NYWOLB - 1;
  return RegressionSizes{NLAST, NLAST - NFIRST + 1, 2 * o.NFREQ + 1 + o.NTREND,
                         NLAST - o.IFIRST + 3};
}

void INITR(std::span<float> A, int N, float V) {
  const std::size_t n = N > 0 ? std::min(std::size_t(N), A.size()) : 0;
  std::fill_n(A.begin(), n, V);
}

void REGRES(records::Io& io, std::span<float> DATA, std::span<const float> OBSD,
            std::span<const Flag> MASK, int MAXDAT, int NFIRST, const ForecastOptions& options,
            int LUNOUT, std::vector<float>& X, std::vector<float>& SD, std::vector<float>& WORK) {
  records::Io::Routine scope(io, "REGRES");
  static const Layout CALLED(lines::CALLED);
  static const Layout SIZES(lines::SIZES);
  static const Layout TRANSFORMING(lines::TRANSFORMING);

  io.write(LUNOUT, CALLED);
  const RegressionSizes z = regression_sizes(NFIRST, options);
  io.write(LUNOUT, SIZES,
           {options.IFIRST, options.ILAST, options.NYWOLB, options.NTREND, NFIRST, z.NLAST, z.NDATA,
            z.NPRED, z.IYF});
  check_array_limit(io, z.NDATA, MAXDAT);

  // The areas. WORK keeps NPRED0 rows (a negative NTREND, which no stage
  // fills, still leaves room for the frequency rows); it only ever grows, so
  // what an earlier station left in it stays where it was.
  const int rows = std::max({z.NPRED, 2 * options.NFREQ + 1, 1});
  const int columns = rows + 1;
  const int maxdat = std::max(MAXDAT, 0);
  X.assign(std::size_t(maxdat) * std::size_t(columns), 0.0f);
  SD.assign(std::size_t(columns), 0.0f);
  const std::size_t stats_at = std::size_t(rows) * std::size_t(std::max(z.IYF - 1, 1));
  const std::size_t work_needed = stats_at + std::size_t(std::max(z.NDATA, 5));
  if (WORK.size() < work_needed) WORK.resize(work_needed, 0.0f);

  const int slots =
      int(std::min({std::size_t(std::max(z.NDATA, 0)), MASK.size(), DATA.size(), OBSD.size()}));
  engine::Station s{io,
                    LUNOUT,
                    options,
                    DATA,
                    OBSD,
                    MASK,
                    engine::Years{NFIRST, slots, MASK},
                    MAXDAT,
                    NFIRST,
                    options.IFIRST,
                    options.ILAST,
                    options.NYWOLB,
                    z.NLAST,
                    z.NDATA,
                    z.IYF,
                    engine::ColumnMajor(X, maxdat),
                    SD,
                    engine::ColumnMajor(WORK, rows)};

  io.write(LUNOUT, TRANSFORMING);
  int NUM = 0;
  TRNSFR(io, LUNOUT, DATA, MASK, z.NDATA, false, options.EXPON, DATA, NUM);
  write_frequencies(io, LUNOUT, options);
  INITR(X, z.NDATA, 1.0f);

  const int NPRED = trend_predictors(s, z.NPRED);
  // The predictand column; an NTREND so negative that it would lie before
  // the intercept is kept inside the matrix.
  const int IPC = std::max(NPRED + 1, 1);
  predictand_column(s, NPRED, IPC, NPRED != z.NPRED);
  const int NOMISS = engine::frequency_predictors(s);
  engine::forecast_origins(s, NPRED, IPC, NOMISS);
}

}  // namespace wolb2
