// The loop over the forecast origins: at every origin whose year is
// present, the column statistics of the predictor matrix, the fit, the
// station statistics up to the origin, the REGRE and COEFS records and the
// forecasts.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "forecast/engine.h"
#include "forecast/fit.h"
#include "records/result_records.h"
#include "records/trace_lines.h"
#include "stats/origin_statistics.h"

namespace wolb2::engine {

using records::Layout;
using records::Value;
namespace lines = records::trace::regres;

namespace {

// What the engine carries from one forecast origin of a station to the
// next, and the areas every origin fills. The predictor matrix does not
// change from origin to origin; only its rows in use grow, so the fit's
// factor and the statistics go on from the origin before.
class Origins {
 public:
  Origins(Station& s, int NPRED, int IPC)
      : s_(s),
        NPRED_(NPRED),
        IPC_(IPC),
        p_(std::max(NPRED, 0)),
        periodic_(std::min(2 * s.options.NFREQ + 1, p_)),
        fit_(p_),
        row_(std::size_t(p_) + 1),
        coef_(std::size_t(p_)),
        kept_(std::size_t(p_)),
        reported_(std::size_t(p_), 0),
        column_avg_(std::size_t(p_)),
        forecasts_{std::fabs(s.options.EXPON) > 0.001f, 1.0f / s.options.EXPON,
                   s.options.IVAR == 2} {
    coefs_.reserve(std::size_t(p_));
  }

  // The present origin MLAST, with NOMISS rows in use.
  void at(int MLAST, int NOMISS) {
    static const Layout ORIGIN(lines::ORIGIN);
    static const Layout COLUMNS(lines::COLUMNS);
    static const Layout REGRESSION(lines::REGRESSION);
    records::Io& io = s_.io;
    const int MDATA = MLAST - s_.NFIRST + 1;
    io.write(s_.LUNOUT, ORIGIN, {MLAST, s_.NFIRST, MDATA, NOMISS});
    io.write(s_.LUNOUT, COLUMNS, {NPRED_ + 1});
    io.list({"WRITING X ARRAY"});
    io.list({"NDATA=", s_.NDATA, "  2*NFREQ+1=", 2 * s_.options.NFREQ + 1});
    const float AVG = column_statistics(NOMISS);
    io.write(s_.LUNOUT, REGRESSION, {s_.X(1, IPC_), NOMISS, NPRED_, s_.MAXDAT});
    fit(MLAST, NOMISS);
    const int NUM = station_statistics(MLAST, NOMISS);
    regression_records(MLAST, NUM, AVG);
    forecast_years(s_, MLAST, NPRED_, forecasts_);
  }

 private:
  // The mean and standard deviation of columns 2 .. NPRED+1 over the rows
  // in use, each with its line; returns the mean of the last, the
  // predictand.
  float column_statistics(int NOMISS) {
    static const Layout COLUMN(lines::COLUMN);
    const std::size_t columns = std::size_t(p_);  // columns 2 .. NPRED+1
    statistics_.column_statistics(s_.io, s_.X.area(), std::size_t(s_.X.rows()), 2, p_, NOMISS,
                                  column_avg_, s_.SD.subspan(1, columns));
    float AVG = 0.0f;
    for (int IPRED = 2; IPRED <= NPRED_ + 1; ++IPRED) {
      AVG = column_avg_[std::size_t(IPRED - 2)];
      s_.io.write(s_.LUNOUT, COLUMN, {IPRED, s_.X(1, IPRED), AVG, s_.SD[std::size_t(IPRED - 1)]});
    }
    return AVG;
  }

  // The coefficients over the rows in use into WORK(1..NPRED, 1): the
  // factor takes the rows added since the last present origin. A column
  // set aside is reported the first time only.
  void fit(int MLAST, int NOMISS) {
    for (int r = fit_.rows() + 1; r <= std::min(NOMISS, s_.X.rows()); ++r) {
      for (int c = 1; c <= p_; ++c) row_[std::size_t(c - 1)] = s_.X(r, c);
      row_[std::size_t(p_)] = s_.X(r, IPC_);
      fit_.add_row(row_);
    }
    fit_.solve(periodic_, coef_, kept_);
    for (int K = 1; K <= p_; ++K) s_.WORK(K, 1) = static_cast<float>(coef_[std::size_t(K - 1)]);
    for (int K = 1; K <= p_; ++K) {
      if (kept_[std::size_t(K - 1)] || reported_[std::size_t(K - 1)]) continue;
      reported_[std::size_t(K - 1)] = 1;
      s_.io.list(
          {" (REGRES): PREDICTOR", K, " SET ASIDE AT ORIGIN", MLAST, ": COLLINEAR OR NEGLIGIBLE"});
    }
  }

  // The station statistics of the untransformed series up to the origin,
  // into WORK(1..5, IYF); they must count the rows in use. Returns their
  // count.
  int station_statistics(int MLAST, int NOMISS) {
    static const Layout CALLING_STATS(lines::CALLING_STATS);
    records::Io& io = s_.io;
    io.write(s_.LUNOUT, CALLING_STATS, {s_.NFIRST, MLAST, s_.IYF, s_.WORK(1, s_.IYF)});
    int NUM = 0;
    statistics_.station_statistics(io, s_.OBSD, s_.MASK, s_.NFIRST, MLAST, s_.options.I343,
                                   s_.LUNOUT, NUM, s_.WORK.from(1, s_.IYF));
    if (NUM != NOMISS) {
      io.list({" ***** ERROR ***** (REGRES): NUMBER OF ",
               "NON-MISSING DATA VALUES NOT EQUAL: ", NUM, NOMISS});
      io.stop();
    }
    return NUM;
  }

  // The REGRE record and the standardised coefficients.
  void regression_records(int MLAST, int NUM, float AVG) {
    static const Layout WRITING(lines::WRITING);
    static const Layout REGRE(records::result::REGRE);
    static const Layout COEFS(records::result::COEFS);
    records::Io& io = s_.io;
    io.write(s_.LUNOUT, WRITING);
    const float SDP = s_.SD[std::size_t(IPC_ - 1)];
    const std::span<const float> stats = s_.WORK.from(1, s_.IYF);
    io.write(s_.LUNOUT, REGRE,
             {s_.NFIRST, MLAST, NUM, AVG, SDP, 0.0f, 0.0f, stats[0], stats[1], stats[2], stats[3],
              stats[4]});
    coefs_.clear();
    for (int IPRED = 2; IPRED <= NPRED_; ++IPRED) {
      // A predictand without spread gives infinite or undefined values here,
      // which the record shows as such.
      const long double b = s_.WORK(IPRED, 1);
      coefs_.emplace_back(static_cast<float>(b * s_.SD[std::size_t(IPRED - 1)] / SDP));
    }
    io.write(s_.LUNOUT, COEFS, coefs_);
  }

  Station& s_;
  const int NPRED_;     // predictor columns, the intercept included
  const int IPC_;       // the predictand's column
  const int p_;         // NPRED, or 0 for none
  const int periodic_;  // the intercept, cosine and sine columns
  fit::RegressionFit fit_;
  OriginStatistics statistics_;
  std::vector<double> row_, coef_;
  std::vector<unsigned char> kept_, reported_;
  std::vector<float> column_avg_;
  std::vector<Value> coefs_;
  const Forecasts forecasts_;
};

}  // namespace

void forecast_origins(Station& s, int NPRED, int IPC, int NOMISS) {
  static const Layout ORIGINS(lines::ORIGINS);
  records::Io& io = s.io;
  io.write(s.LUNOUT, ORIGINS, {s.IFIRST - 1, s.ILAST - 1});
  Origins origins(s, NPRED, IPC);
  for (int MLAST = s.IFIRST - 1; MLAST <= s.ILAST - 1; ++MLAST) {
    if (!s.years.present(MLAST)) {
      io.list(
          {" (REGRES): NO 1 YR FORECAST MADE FOR", s.ILAST, "; DATA FOR ", MLAST, " IS MISSING"});
      continue;
    }
    origins.at(MLAST, ++NOMISS);
  }
}

}  // namespace wolb2::engine
