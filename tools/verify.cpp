#include "tools/verify.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>

#include "tools/command.h"
#include "tools/csv.h"
#include "tools/plot.h"

namespace wolb2::tools {

int category(double value, double lower, double upper) {
  if (value < lower) return 0;
  if (value > upper) return 2;
  return 1;
}

void Accumulator::add(double forecast, double observed, double climatology, double lower,
                      double upper) {
  ++n_;
  const double n = static_cast<double>(n_);
  const double fa = forecast - climatology, oa = observed - climatology;
  const double df = fa - mean_f_, dobs = oa - mean_o_;
  mean_f_ += df / n;
  mean_o_ += dobs / n;
  m2_f_ += df * (fa - mean_f_);
  m2_o_ += dobs * (oa - mean_o_);
  c_fo_ += df * (oa - mean_o_);
  const double e = forecast - observed;
  sum_e_ += e;
  sum_abs_ += std::fabs(e);
  sum_sq_ += e * e;
  if (std::isnan(climatology))
    all_clim_ = false;
  else
    sum_clim_sq_ += (climatology - observed) * (climatology - observed);
  if (std::isnan(lower) || std::isnan(upper))
    all_limits_ = false;
  else
    ++table_[category(forecast, lower, upper)][category(observed, lower, upper)];
}

Scores Accumulator::scores() const {
  Scores s;
  s.cases = n_;
  s.missing_forecasts = missing_;
  if (n_ == 0) return s;
  const double n = static_cast<double>(n_);
  s.bias = sum_e_ / n;
  s.mae = sum_abs_ / n;
  s.rmse = std::sqrt(sum_sq_ / n);
  if (all_clim_) {
    if (n_ >= 2 && m2_f_ > 0 && m2_o_ > 0) s.anomaly_correlation = c_fo_ / std::sqrt(m2_f_ * m2_o_);
    s.rmse_climatology = std::sqrt(sum_clim_sq_ / n);
    if (s.rmse_climatology > 0) s.rmsss = 1.0 - s.rmse / s.rmse_climatology;
  }
  if (all_limits_) {
    double hits = 0, expected = 0;
    for (int k = 0; k < 3; ++k) {
      double fk = 0, ok = 0;
      for (int j = 0; j < 3; ++j)
        fk += static_cast<double>(table_[k][j]), ok += static_cast<double>(table_[j][k]);
      hits += static_cast<double>(table_[k][k]);
      expected += fk * ok / n;
    }
    // All cases in one class and forecast so: no skill to measure.
    if (n - expected > 1e-9 * n) s.hss = (hits - expected) / (n - expected);
  }
  return s;
}

Verification::Verification(std::function<void(const StationSeries&)> series)
    : series_(std::move(series)) {}

void Verification::station(const Station& s) {
  end_station();
  if (!s.forecast) return;  // skipped by the last-year test: no forecasts
  open_ = true;
  current_ = StationSeries{};
  current_.station = s.number.text;
  current_.name = s.name;
  current_.month = s.month.present() ? static_cast<int>(s.month.value) : 0;
}

void Verification::regression(const Station&, const Regression& r) {
  clim_ = r.mean.present() ? r.mean.value : NaN;
  lower_ = r.lower.present() ? r.lower.value : NaN;
  upper_ = r.upper.present() ? r.upper.value : NaN;
}

void Verification::forecast(const Station&, const Forecast& f) {
  if (!open_ || !f.lead.present() || !f.year.present()) return;
  const int lead = static_cast<int>(f.lead.value);
  const int year = static_cast<int>(f.year.value);
  if (f.observed.present()) {
    for (auto* acc : {&station_[lead], &network_[lead]}) {
      if (f.forecast.present())
        acc->add(f.forecast.value, f.observed.value, clim_, lower_, upper_);
      else
        acc->add_missing_forecast();
    }
  } else {
    station_[lead];  // the lead has forecasts, if no cases
    network_[lead];
  }
  if (f.origin.present() && f.observed_at_origin.present())
    current_.years[static_cast<int>(f.origin.value)].observed = f.observed_at_origin.value;
  PlotPoint& p = current_.years[year];
  if (f.observed.present()) p.observed = f.observed.value;
  if (lead == 1) {
    p.forecast = f.forecast.present() ? f.forecast.value : NaN;
    p.lower = lower_, p.upper = upper_, p.climatology = clim_;
  }
}

void Verification::end_station() {
  if (!open_) return;
  for (const auto& [lead, acc] : station_)
    rows_.push_back({false, current_.station, current_.name, lead, acc.scores()});
  if (series_ && !current_.years.empty()) series_(current_);
  station_.clear();
  open_ = false;
  clim_ = lower_ = upper_ = NaN;
}

std::vector<VerificationRow> Verification::finish() {
  end_station();
  std::vector<VerificationRow> rows = std::move(rows_);
  for (const auto& [lead, acc] : network_) rows.push_back({true, "", "", lead, acc.scores()});
  rows_.clear();
  network_.clear();
  return rows;
}

namespace {

const Tool VERIFY{
    "wolb2-verify",
    "wolb2-verify FILE [-o DIR] [--plots]",
    "Verifies the hindcasts of a forecast output file of wolb2 per station and lead\n"
    "time and over the network: cases, bias, MAE, RMSE, anomaly correlation, RMSE\n"
    "skill score against the mean up to the origin, Heidke skill score of the three\n"
    "classes. Writes DIR/verification.csv (default DIR: the current folder) and\n"
    "prints the table; --plots also draws DIR/plots/*.png with gnuplot. The results\n"
    "are replaced only when the whole file has been read and checked.\n"
    "Exit status: 0 done, 1 a malformed, truncated or foreign file (FILE:LINE: what;\n"
    "nothing written), 2 usage, 3 a file could not be read or written, memory ran\n"
    "out, or gnuplot failed (nothing written).\n",
    {"--plots"}};

std::string cell(double v) {
  const std::string s = fixed(v, 3);
  return s.empty() ? "-" : s;
}

}  // namespace

void print_table(std::ostream& out, const std::string& file,
                 const std::vector<VerificationRow>& rows) {
  out << "Hindcast verification of " << file << "\n\n"
      << "station lead cases miss    bias     MAE    RMSE     ACC   RMSSS     HSS\n";
  std::string last;
  bool network_begun = false;
  for (const VerificationRow& r : rows) {
    const Scores& s = r.scores;
    const bool first = r.network ? !network_begun : r.station != last;
    if (r.network && first) out << '\n';
    out << std::setw(7) << (first ? (r.network ? "network" : r.station) : "") << std::setw(5)
        << r.lead << std::setw(6) << s.cases << std::setw(5) << s.missing_forecasts;
    for (double v : {s.bias, s.mae, s.rmse, s.anomaly_correlation, s.rmsss, s.hss})
      out << std::setw(8) << cell(v);
    if (first && !r.network && !r.name.empty()) out << "  " << r.name;
    out << '\n';
    if (r.network)
      network_begun = true;
    else
      last = r.station;
  }
  out << "\ncases: forecasts whose observed year is present; miss: of those, forecasts the\n"
         "file does not show (not a number or overflow). bias, MAE, RMSE: of forecast\n"
         "minus observed. ACC: correlation of the forecast and observed anomalies from\n"
         "the mean up to the origin. RMSSS: 1 - RMSE / RMSE of that mean as the forecast.\n"
         "HSS: Heidke skill score of the three classes below, between and above the\n"
         "class limits up to the origin. network: every station's cases pooled.\n";
}

void write_csv(OutputFolder& folder, const std::vector<VerificationRow>& rows) {
  CsvTable t(folder, "verification.csv",
             {"scope", "station", "name", "lead", "cases", "missing_forecasts", "bias", "mae",
              "rmse", "anomaly_correlation", "rmse_climatology", "rmsss", "hss"});
  for (const VerificationRow& r : rows) {
    const Scores& s = r.scores;
    t.row({r.network ? "network" : "station", r.station, r.name, std::to_string(r.lead),
           std::to_string(s.cases), std::to_string(s.missing_forecasts), fixed(s.bias, 3),
           fixed(s.mae, 3), fixed(s.rmse, 3), fixed(s.anomaly_correlation, 3),
           fixed(s.rmse_climatology, 3), fixed(s.rmsss, 3), fixed(s.hss, 3)});
  }
}

int verify(const Options& options, Steps& steps, std::ostream& out) {
  steps.now("opening " + options.file.string());
  InputFile in(options.file);
  steps.now("creating the results in " + options.dir.string());
  OutputFolder folder(options.dir);
  std::unique_ptr<Plots> plots;
  if (options.has("--plots")) plots = std::make_unique<Plots>(folder);
  Verification v(plots ? std::function<void(const StationSeries&)>(
                             [&](const StationSeries& s) { plots->station(s); })
                       : nullptr);
  steps.now("reading " + options.file.string());
  read_forecast_file(in, v);
  steps.now("verifying " + options.file.string());
  const std::vector<VerificationRow> rows = v.finish();
  write_csv(folder, rows);
  if (plots) {
    steps.now("drawing the plots");
    plots->skill(rows);
    plots->draw();
  }
  steps.now("writing the results in " + options.dir.string());
  folder.commit();
  // The console last: the files are in place whatever happens to it.
  print_table(out, options.file.string(), rows);
  out << "\nverification table: " << (options.dir / "verification.csv").string() << '\n';
  if (plots) {
    out << "plots (gnuplot script " << plots->script().string() << "):\n";
    for (const auto& p : plots->images()) out << "  " << p.string() << '\n';
  }
  return EXIT_OK;
}

int verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_command(VERIFY, args, out, err, verify);
}

}  // namespace wolb2::tools
