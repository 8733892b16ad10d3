// A forecast output file made as the program makes it, line by line with
// the program's layouts, from what a test chooses: the run's settings, each
// station's series, the values of its statistics, and at each of its
// origins the fit's statistics, coefficients and forecasts. Everything
// else in the file (the trace lines, the copies of the values, the counts,
// the years) follows from these as it does in a run, so the reader takes
// the file whole; the numbers need not be those a fit would give.
#pragma once

#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "records/records.h"
#include "records/result_records.h"
#include "tools/output_lines.h"

namespace wolb2::tools::testing {

class OutputFileBuilder {
 public:
  struct Run {
    int ifirst = 1974, ilast = 1976, nywolb = 2, ntrend = 1, i343 = 0, month = 7, ivar = 1;
    std::vector<float> freqs = {0.25f};
    std::string date = "9803151042", model = "TESTMODL";
  };
  // The five values of a STATS record (and of REGRE at an origin).
  struct Stats {
    float mean = 0, sd = 0, median = 0, lower = 0, upper = 0;
  };
  // The records of a forecast origin (one for each present year from
  // IFIRST - 1 to ILAST - 1, in order).
  struct Origin {
    Stats stats;  // up to the origin
    float mean_transformed = 0, sd_transformed = 0;
    std::vector<float> coefs;      // NPRED - 1 of them
    std::vector<float> forecasts;  // NYWOLB of them
  };
  struct Station {
    int number = 0;
    std::string name;
    int first = 0, last = 0;    // the data years
    std::vector<float> values;  // one per data year; above 99999 missing
    Stats series;
    std::vector<std::pair<std::pair<int, int>, Stats>> periods;  // (K1, K2), their statistics
    bool five_year_dropped = false;
    std::vector<Origin> origins;
  };

  static constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

  std::string build(const Run& run, const std::vector<Station>& stations) {
    run_ = run;
    nlast_ = run.ilast + run.nywolb - 1;
    for (const Station& s : stations) station(s);
    return records_.text;
  }

 private:
  using V = records::Value;
  void line(const RecordShape& shape, std::initializer_list<V> values = {}) {
    io_.format(records::Layout(shape.layout()), values, records_);
  }
  void line(const RecordShape& shape, const std::vector<V>& values) {
    io_.format(records::Layout(shape.layout()), std::span<const V>(values), records_);
  }

  float obsd(int year) const {
    return year <= iylst_ ? s_->values[static_cast<std::size_t>(year - s_->first)] : 100009.0f;
  }
  bool present(int year) const {
    return year >= s_->first && year <= iylst_ && !(obsd(year) > 99999.0f);
  }

  void station(const Station& s) {
    const OutputLines& L = output_lines();
    s_ = &s;
    iylst_ = std::min(s.last, nlast_);
    const std::string name = (s.name + std::string(18, ' ')).substr(0, 18);
    line(L.header_copy, {s.number, s.first, s.last, 47.5f, 8.5f, 500.0f, name});
    line(L.date_is, {run_.date});
    const int n = iylst_ - s.first + 1;
    for (int k = 1; k <= n; ++k) line(L.first_loop, {k, s.first, iylst_, obsd(s.first + k - 1)});
    line(L.mask_line);
    line(L.calling_getmsk);
    for (int k = n + 1; k <= nlast_ - s.first + 1; ++k)
      line(L.second_loop, {k, s.first, iylst_, 100009.0f});
    if (run_.ifirst - 1 > iylst_) return;  // skipped by the last-year test

    const int nfreq = static_cast<int>(run_.freqs.size());
    line(L.start, {s.number, name, run_.month, run_.ivar, 47.5f, 8.5f, 500.0f, s.first, iylst_, n,
                   run_.date.substr(0, 6), run_.nywolb, nfreq,
                   static_cast<int>(s.periods.size()) + 1, 0, run_.i343, run_.model});
    line(L.calling_stats);
    statistics(s.first, iylst_, s.series);
    for (const auto& [span, stats] : s.periods) {
      line(L.sub_period, {span.first, span.second});
      statistics(span.first, span.second, stats);
    }
    line(L.calling_regres);
    line(L.regres_called);
    const int ndata = nlast_ - s.first + 1, npred0 = 2 * nfreq + 1 + run_.ntrend;
    const int npred = npred0 - (s.five_year_dropped ? 1 : 0);
    const int iyf = nlast_ - run_.ifirst + 3;
    line(L.regres_settings,
         {run_.ifirst, run_.ilast, run_.nywolb, run_.ntrend, s.first, nlast_, ndata, npred0, iyf});
    line(L.transform_data);
    line(L.trnsfr_called);
    for (int i = 1; i <= ndata; ++i) line(L.trnsfr_slot, {i, obsd(s.first + i - 1)});
    line(L.trnsfr_count, {ndata});
    std::vector<V> freqs(run_.freqs.begin(), run_.freqs.end());
    line(L.freqs, freqs);
    if (!s.five_year_dropped) line(L.set_up_x);
    line(L.trnsfr_called);
    int c = 0;
    float first = 0.0f;
    for (int y = s.first; y <= nlast_; ++y)
      if (present(y)) {
        if (c == 0) first = obsd(y);
        line(L.trnsfr_kept, {++c, obsd(y)});
      }
    line(L.trnsfr_count, {c});
    line(L.predictand, {npred + 1, first, c});
    line(L.frequency_predictors);
    line(L.call_phspc);
    int before = 0;
    for (int f = 1; f <= nfreq; ++f) {
      line(L.frequency, {f, nfreq, 0, 2 * f});
      line(L.year_as_index);
      line(L.non_forecast_years, {s.first, run_.ifirst - 1});
      int num = 0;
      for (int y = s.first; y <= run_.ifirst - 1; ++y) {
        if (present(y)) ++num;
        if (y <= run_.ifirst - 2) before = num;
        line(L.frequency_year, {y, num, 2 * f, run_.freqs[f - 1], 0.0f, 0.0f, 0.0f});
      }
      line(L.nomiss, {num - 1});
      line(L.forecast_years, {run_.ifirst, nlast_});
    }
    line(L.origins, {run_.ifirst - 1, run_.ilast - 1});
    std::size_t k = 0;
    for (int m = run_.ifirst - 1; m <= run_.ilast - 1; ++m) {
      if (!present(m)) continue;
      const Origin& o = s.origins.at(k++);
      const int nomiss = before + static_cast<int>(k);
      line(L.origin, {m, s.first, m - s.first + 1, nomiss});
      line(L.column_statistics, {npred + 1});
      for (int p = 2; p <= npred + 1; ++p) line(L.column, {p, 0.0f, 0.0f, 0.0f});
      line(L.regression, {first, nomiss, npred, 200});
      line(L.call_stats, {s.first, m, iyf, 0.0f});
      statistics(s.first, m, o.stats);
      line(L.write_regression);
      line(L.regre, {s.first, m, nomiss, o.mean_transformed, o.sd_transformed, 0.0f, 0.0f,
                     o.stats.mean, o.stats.sd, o.stats.median, o.stats.lower, o.stats.upper});
      std::vector<V> coefs(o.coefs.begin(), o.coefs.end());
      line(L.coefs, coefs);
      line(L.forecasts, {m + 1, m + run_.nywolb});
      for (int lead = 1; lead <= run_.nywolb; ++lead) {
        const int y = m + lead;
        line(L.forecast_year, {y, run_.ifirst, y - run_.ifirst + 2, 0.0f, 0.0f});
        line(L.predictors, {npred});
        for (int p = 2; p <= npred; ++p) line(L.predictor_term, {p, 0.0f, 0.0f, 0.0f});
        line(L.wolbs,
             {y, lead, obsd(m), o.forecasts.at(static_cast<std::size_t>(lead - 1)), obsd(y)});
      }
    }
  }

  void statistics(int k1, int k2, const Stats& st) {
    const OutputLines& L = output_lines();
    line(L.stats_called);
    line(L.calling_prcntl);
    int n = 0;
    for (int copy = 0; copy < 3; ++copy) {
      if (copy == 1 && run_.i343 != 0) line(L.calling_prcntl);
      line(L.prcntl_called);
      line(L.calling_trnsfr);
      line(L.trnsfr_called);
      n = 0;
      for (int y = k1; y <= k2; ++y)
        if (present(y)) line(L.trnsfr_kept, {++n, obsd(y)});
      line(L.trnsfr_count, {n});
      line(L.calling_qrsort);
    }
    line(L.stats, {k1, k2, n, st.mean, st.sd, st.median, st.lower, st.upper});
    line(L.work_line, {st.mean, st.sd, st.median, st.lower, st.upper});
  }

  std::ostringstream console_, errors_;
  records::Io io_{console_, errors_};
  records::FormattedRecords records_;
  Run run_;
  int nlast_ = 0, iylst_ = 0;
  const Station* s_ = nullptr;
};

}  // namespace wolb2::tools::testing
