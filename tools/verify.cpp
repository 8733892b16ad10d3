#include "tools/verify.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <system_error>

#include "tools/command.h"
#include "tools/csv.h"
#include "tools/plot.h"

namespace wolb2::tools {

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

constexpr const char* TOOL = "wolb2-verify";
constexpr const char* USAGE = "wolb2-verify FILE [-o DIR] [--plots]";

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

bool write_csv(const std::filesystem::path& path, const std::vector<VerificationRow>& rows) {
  CsvTable t(path, {"scope", "station", "name", "lead", "cases", "missing_forecasts", "bias", "mae",
                    "rmse", "anomaly_correlation", "rmse_climatology", "rmsss", "hss"});
  for (const VerificationRow& r : rows) {
    const Scores& s = r.scores;
    t.row({r.network ? "network" : "station", r.station, r.name, std::to_string(r.lead),
           std::to_string(s.cases), std::to_string(s.missing_forecasts), fixed(s.bias, 3),
           fixed(s.mae, 3), fixed(s.rmse, 3), fixed(s.anomaly_correlation, 3),
           fixed(s.rmse_climatology, 3), fixed(s.rmsss, 3), fixed(s.hss, 3)});
  }
  return t.close();
}

int verify(const std::filesystem::path& file, const std::filesystem::path& dir, bool plots,
           std::ostream& out, std::ostream& err) {
  std::ifstream in;
  if (!open_input(TOOL, file, in, err)) return EXIT_IO;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    err << TOOL << ": cannot create " << dir.string() << ": " << ec.message() << '\n';
    return EXIT_IO;
  }
  std::unique_ptr<Plots> pictures;
  if (plots) pictures = std::make_unique<Plots>(dir / "plots");
  Verification v(pictures ? std::function<void(const StationSeries&)>(
                                [&](const StationSeries& s) { pictures->station(s); })
                          : nullptr);
  int status = read_into(TOOL, file, in, v, err);
  if (status == EXIT_IO) return status;
  const std::vector<VerificationRow> rows = v.finish();
  if (status != EXIT_OK) out << "(only what was read before the line named)\n";
  print_table(out, file.string(), rows);
  const std::filesystem::path csv = dir / "verification.csv";
  if (!write_csv(csv, rows)) {
    err << TOOL << ": cannot write " << csv.string() << '\n';
    return EXIT_IO;
  }
  out << "\nverification table: " << csv.string() << '\n';
  if (pictures) {
    pictures->skill(rows);
    if (pictures->make(err) != EXIT_OK) return EXIT_IO;
    out << "plots (gnuplot script " << (pictures->dir() / "plots.gp").string() << "):\n";
    for (const auto& p : pictures->images()) out << "  " << p.string() << '\n';
  }
  return status;
}

int verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!parse_options(TOOL, USAGE, args, /*plots_allowed=*/true, o, err)) return EXIT_USAGE;
  if (o.help) {
    out << "usage: " << USAGE << "\n"
        << "Verifies the hindcasts of a forecast output file of wolb2 per station and lead\n"
        << "time and over the network: cases, bias, MAE, RMSE, anomaly correlation, RMSE\n"
        << "skill score against the mean up to the origin, Heidke skill score of the three\n"
        << "classes. Prints the table and writes DIR/verification.csv (default DIR: the\n"
        << "current folder); --plots also draws DIR/plots/*.png with gnuplot.\n"
        << "Exit status: 0 done, 1 malformed or truncated file (the table covers what was\n"
        << "read before the line named), 2 usage, 3 a file could not be read or written,\n"
        << "or gnuplot failed.\n";
    return EXIT_OK;
  }
  if (o.version) {
    out << TOOL << ' ' << WOLB2_VERSION << '\n';
    return EXIT_OK;
  }
  return verify(o.file, o.dir, o.plots, out, err);
}

}  // namespace wolb2::tools
