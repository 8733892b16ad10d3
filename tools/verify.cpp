/*
 * Turns the records of forecast files into scored tables, plots and a console report. The reader
 * feeds Verification as a Sink: station, regression, coefficient and forecast collect one
 * station's records, and end_station, reached from the next station, the next file or finish,
 * makes cases of them, scores them by lead and hands the results to a VerificationOutput.
 * Bootstrap intervals are computed on other threads and join rows_ later, so rows and outlook are
 * complete only after Verification::finish, which also scores the pooled network. Tables writes
 * the CSV rows and passes data on to Plots, and the verify functions join these pieces and commit
 * the output folder.
 */
#include "tools/verify.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "tools/csv.h"
#include "tools/plot.h"

namespace wolb2::tools {

// A lower end of exactly 0, or of NaN, compares false and gives no. The answer holds only after
// Verification::finish, because until then the copied hindcast row may still lack its intervals.
bool OutlookRow::skilful() const { return interval_of(hindcast.intervals, Score::rpss).lo > 0; }

Verification::Verification(const VerifyOptions& options, VerificationOutput& output)
    : options_(options), output_(output) {}

// The station ended here is still reported under its own file, since station() copied the old
// label and index into info_.
void Verification::begin_file(const std::string& label, int index) {
  end_station();
  file_ = label;
  file_index_ = index;
}

void Verification::station(const Station& s) {
  // The previous station is scored from info_, rules_ and records_, so it must end before they are
  // overwritten below.
  end_station();
  if (!s.forecast) return;  // skipped by the last-year test: no forecasts
  // From here on forecast() keeps records. After the return above open_ is still false, so the
  // forecasts of a skipped station are ignored.
  open_ = true;
  const auto number = [](const Field& f) { return f.present() ? static_cast<int>(f.value) : 0; };
  info_ = StationInfo{file_,           s.number.text,      s.name, file_index_, number(s.ivar),
                      number(s.month), number(s.last_year)};
  // I343 has one column: a value other than 0 that does not fit shows the
  // overflow filler, and its class limits are still the 0.3 and 0.7 points.
  const bool thirds = s.i343.present() && s.i343.value == 0;
  // The first member is false only when I343 is present and 0; an absent I343 is handled like a
  // value other than 0.
  rules_ = CaseRules{!thirds, options_.ocn_years};
  // Without this reset, forecasts that come before the station's first regression would take the
  // limits of the previous station.
  origin_ = Origin{};
  records_.clear();
}

// A regression begins a new origin: its mean and limits replace the old ones and the
// five-year-mean mark goes back to false. The coefficients that set the mark must therefore follow
// their regression and come before the forecasts that copy it.
void Verification::regression(const Station&, const Regression& r) {
  const auto value = [](const Field& f) { return f.present() ? f.value : NaN; };
  origin_ = Origin{value(r.mean), value(r.lower), value(r.upper), false};
}

void Verification::coefficient(const Station&, const Coefficient& c) {
  if (c.predictor == "five_year_mean") origin_.five_year_mean = true;
}

void Verification::forecast(const Station&, const Forecast& f) {
  // Lead, year and origin are the keys by which cases are grouped and ordered later, so a record
  // without one of them is dropped. The remaining values may be absent and become NaN.
  if (!open_ || !f.lead.present() || !f.year.present() || !f.origin.present()) return;
  const auto value = [](const Field& x) { return x.present() ? x.value : NaN; };
  ForecastRecord r;
  r.origin = static_cast<int>(f.origin.value);
  r.year = static_cast<int>(f.year.value);
  r.lead = static_cast<int>(f.lead.value);
  r.forecast = value(f.forecast);
  r.observed = value(f.observed);
  r.observed_at_origin = value(f.observed_at_origin);
  // These four values come from the latest regression, not from the forecast record, so they
  // depend on the order in which the records arrive.
  r.climatology = origin_.climatology;
  r.lower = origin_.lower;
  r.upper = origin_.upper;
  r.five_year_mean = origin_.five_year_mean;
  records_.push_back(r);
}

// Works from the complete set of the station's records: scores by lead first, then the outlook,
// which needs the rows made by the scores, then the series for the plot. It does nothing when no
// station is open, so begin_file, station and finish can all call it without checking.
void Verification::end_station() {
  if (!open_) return;
  open_ = false;
  const std::vector<Case> cases = station_cases(records_, rules_);
  std::map<int, std::vector<ScoredCase>> by_lead;
  std::map<int, long> missing;
  for (const Case& c : cases) {
    // Forecasts for years without an observation get their probabilities too; only cases without a
    // forecast are left out.
    if (!std::isnan(c.forecast)) output_.probabilities(info_, c);
    std::vector<ScoredCase>& lead = by_lead[c.lead];  // every lead gets a row, if no cases
    // Creates the lead's entry even if no case is verified, so that finish() makes a network row
    // for every lead that occurs.
    network_[c.lead];
    // A case that is not verified counts as missing only if its observation is present. A year
    // without an observation enters neither the scores nor the missing count.
    if (c.verified())
      lead.push_back(scored(c));
    else if (!std::isnan(c.observed))
      ++missing[c.lead], ++network_missing_[c.lead];
  }
  std::map<int, std::size_t> row_of_lead;
  for (auto& [lead, scored_cases] : by_lead) {
    std::vector<ScoredCase>& network = network_[lead];
    // The network takes its copy here, before the next statement moves the station's cases away.
    network.insert(network.end(), scored_cases.begin(), scored_cases.end());
    // Shared ownership lets the bootstrap thread go on reading the cases after this function has
    // returned; the set is const, so both sides can read it at once.
    const auto set = std::make_shared<const CaseSet>(std::move(scored_cases));
    VerificationRow row;
    row.file = info_.file;
    row.station = info_.station;
    row.name = info_.name;
    row.lead = lead;
    row.missing_forecasts = missing[lead];
    row.skill = set->skill();
    for (int event : {BELOW, ABOVE}) {
      output_.reliability(info_.file, info_.station, lead, event, reliability(set->cases(), event));
      output_.roc(info_.file, info_.station, lead, event, roc_curve(set->cases(), event));
    }
    // An index is kept rather than a pointer, because rows_ may move its elements when it grows.
    row_of_lead[lead] = rows_.size();
    rows_.push_back(std::move(row));
    // The seed text is made of file, station and lead only, for example "/12/3" for station 12 at
    // lead 3 when one file is verified and its label is empty. Neither the thread nor the order of
    // the work enters it.
    bootstrap_later(rows_.size() - 1, set, Resampling::cases,
                    scope_seed(info_.file + "/" + info_.station + "/" + std::to_string(lead)));
  }

  // The outlook: for every year after the data, the forecast from the
  // latest origin.
  std::map<int, const Case*> latest;
  // The outlook takes years after the station's last data year that have a forecast. The pointers
  // kept in latest point into cases, which must not change until the loop over latest is done.
  for (const Case& c : cases)
    if (c.year > info_.last_data_year && !std::isnan(c.forecast)) {
      // A reference to the map's slot, which is null the first time a year is seen.
      const Case*& l = latest[c.year];
      // With forecasts for 2021 from the origins 2018, 2020 and 2019, the one from 2020 stays. For
      // equal origins the first one stays.
      if (l == nullptr || c.origin > l->origin) l = &c;
    }
  StationSeries series;
  for (const auto& [year, c] : latest) {
    // The row copied here may not have its intervals yet. outlook_row_ remembers where it came
    // from so that finish() can copy it again. The lead is sure to be in row_of_lead, because
    // every case made an entry in by_lead.
    OutlookRow o{info_, *c, rows_[row_of_lead[c->lead]]};
    outlook_.push_back(o);
    outlook_row_.push_back(row_of_lead[c->lead]);
    series.outlook.push_back(std::move(o));
  }

  series.info = info_;
  series.lead = options_.lead;
  for (const Case& c : cases) {
    // The value observed at the origin belongs to the origin's year. This brings in observed years
    // that are no forecast's target, such as those before the first hindcast.
    if (!std::isnan(c.observed_at_origin)) series.years[c.origin].observed = c.observed_at_origin;
    PlotPoint& p = series.years[c.year];
    // Several cases can share a year, one for each lead, so a NaN must not replace a value that
    // another case has already given.
    if (!std::isnan(c.observed)) p.observed = c.observed;
    // Observations are taken from every lead, but forecast and limits only from the plotted one;
    // otherwise the leads would overwrite each other in the same year.
    if (c.lead == options_.lead) {
      p.forecast = c.forecast;
      p.lower = c.lower, p.upper = c.upper, p.climatology = c.climatology;
    }
  }
  // A station without cases has no years and gives no plot.
  if (!series.years.empty()) output_.station_series(series);
  records_.clear();
}

void Verification::bootstrap_later(std::size_t row, std::shared_ptr<const CaseSet> set,
                                   Resampling resampling, std::uint64_t seed) {
  // Makes room before starting another thread: with 8 processors at most 7 bootstraps stay, and
  // the new one is the eighth. hardware_concurrency() may return 0, which counts as 1 here, so the
  // subtraction cannot wrap around.
  collect_bootstraps(std::max(1u, std::thread::hardware_concurrency()) - 1);
  // The launch policy makes the work start on its own thread instead of waiting for get(). The
  // lambda captures copies only and returns its result, so no bootstrap thread touches rows_ and
  // no lock is needed.
  running_.emplace_back(row, std::async(std::launch::async, [set, resampling, seed] {
                          return bootstrap(*set, resampling, seed);
                        }));
}

// Waits for the oldest bootstraps until at most `keep_running` run.
void Verification::collect_bootstraps(std::size_t keep_running) {
  std::size_t done = 0;
  // Waits in the order of starting, even if a later one is done sooner: with 8 entries and
  // keep_running 7, only the first is awaited. get() also rethrows an exception of the thread.
  for (; running_.size() - done > keep_running; ++done)
    rows_[running_[done].first].intervals = running_[done].second.get();
  // A future gives its result only once, so the entries that were read must leave the list.
  running_.erase(running_.begin(), running_.begin() + static_cast<std::ptrdiff_t>(done));
}

// The order matters: the last station must be in network_ before the pooling, and the intervals
// must be in rows_ before the outlook copies them.
void Verification::finish() {
  end_station();
  // Waiting for all station bootstraps here leaves the processors free for the network's, which
  // use every one of them.
  collect_bootstraps(0);
  // One lead of the network at a time, its resamples on every processor:
  // of the network's cases only one lead's terms are held at once.
  for (auto& [lead, cases] : network_) {
    const CaseSet set(std::move(cases));
    // Releases the storage of the map's vector for certain, whatever the construction above left
    // in it.
    std::vector<ScoredCase>().swap(cases);
    VerificationRow row;
    row.network = true;
    row.lead = lead;
    row.missing_forecasts = network_missing_[lead];
    row.skill = set.skill();
    for (int event : {BELOW, ABOVE}) {
      output_.reliability("", "network", lead, event, reliability(set.cases(), event));
      output_.roc("", "network", lead, event, roc_curve(set.cases(), event));
    }
    // Runs within this call and is given the number of threads, unlike the station bootstraps,
    // which are queued. It resamples by years where the stations resample by cases, so the pooled
    // cases of one target year stay together.
    row.intervals = bootstrap(set, Resampling::years, scope_seed("network/" + std::to_string(lead)),
                              static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    rows_.push_back(std::move(row));
  }
  network_.clear();
  network_missing_.clear();
  collect_bootstraps(0);
  // Replaces the early copies made in end_station by the rows that now hold their intervals;
  // skilful() and the outlook tables depend on this.
  for (std::size_t i = 0; i < outlook_.size(); ++i) outlook_[i].hindcast = rows_[outlook_row_[i]];
}

namespace {

// The option names must match those that verify_command looks up. The flag takes no value, while
// --lead and --ocn do, and their text is checked there.
const Tool VERIFY{
    .name = "wolb2-verify",
    .usage = "wolb2-verify FILE... [-o DIR] [--plots] [--lead N] [--ocn K]",
    .about =
        "Verifies the hindcasts of forecast output files of wolb2 per station and lead\n"
        "time and over the network (the stations of every file pooled), gives every\n"
        "forecast the probabilities of the three classes, and reports the outlook: the\n"
        "forecasts for the years after the data, with the hindcast skill at their lead.\n"
        "Writes outlook.csv, verification.csv, probabilities.csv, reliability.csv and\n"
        "roc.csv into DIR (default: the current folder); --plots also draws\n"
        "DIR/plots/*.png with gnuplot, the station plots at lead N (--lead, default 1).\n"
        "--ocn K: the optimal climate normal averages the last K years (default 10).\n"
        "The results are replaced only when every file has been read and checked whole.\n"
        "Exit status: 0 done, 1 a malformed, truncated or foreign file (FILE:LINE: what;\n"
        "nothing written), 2 usage, 3 a file could not be read or written, memory ran\n"
        "out, or gnuplot failed (nothing written).\n",
    .flags = {"--plots"},
    .value_options = {{"--lead", "a whole number"}, {"--ocn", "a whole number"}},
    .operands = {.several = true}};

std::string yes_no(bool b) { return b ? "yes" : "no"; }

// The scores with a 95% interval, in the order of their columns.
constexpr Score INTERVAL_SCORES[] = {Score::anomaly_correlation,
                                     Score::msss_climatology,
                                     Score::msss_persistence,
                                     Score::msss_ocn,
                                     Score::hss,
                                     Score::rpss,
                                     Score::roc_below,
                                     Score::roc_above};

const char* column_of(Score s) {
  switch (s) {
    case Score::rmsss:
      return "rmsss";
    case Score::anomaly_correlation:
      return "anomaly_correlation";
    case Score::msss_climatology:
      return "msss_climatology";
    case Score::msss_persistence:
      return "msss_persistence";
    case Score::msss_ocn:
      return "msss_ocn";
    case Score::hss:
      return "hss";
    case Score::rpss:
      return "rpss";
    case Score::roc_below:
      return "roc_below";
    case Score::roc_above:
      return "roc_above";
  }
  // Reached only for a Score without a case above; its columns would then be named just "_lo" and
  // "_hi".
  return "";
}

// The tables of a verification, written as the files are read: the cases'
// probabilities, reliability and ROC rows as each station ends; the
// verification and the outlook once every file is read.
class Tables : public VerificationOutput {
 public:
  Tables(OutputFolder& folder, bool several_files, Plots* plots)
      : several_(several_files),
        plots_(plots),
        probabilities_(folder, "probabilities.csv",
                       header({"station", "origin", "year", "lead", "forecast", "observed", "lower",
                               "upper", "spread", "spread_cases", "p_below", "p_normal", "p_above",
                               "forecast_class", "observed_class", "climatological"})),
        reliability_(folder, "reliability.csv",
                     header({"scope", "lead", "event", "bin", "cases", "mean_probability",
                             "observed_frequency"})),
        roc_(folder, "roc.csv",
             header({"scope", "lead", "event", "threshold", "hit_rate", "false_alarm_rate"})),
        folder_(folder) {}

  void probabilities(const StationInfo& s, const Case& c) override {
    // The fields must keep the order of the header given in the constructor. The last one stays
    // empty when the case has no probabilities, because yes or no would then say something about
    // nothing.
    probabilities_.row(with_file(
        s.file,
        {s.station, std::to_string(c.origin), std::to_string(c.year), std::to_string(c.lead),
         fixed(c.forecast, 2), fixed(c.observed, 2), fixed(c.lower, 3), fixed(c.upper, 3),
         fixed(c.spread, 3), std::to_string(c.spread_cases), fixed(c.p.below, 4),
         fixed(c.p.normal, 4), fixed(c.p.above, 4), std::string(category_name(c.forecast_class)),
         std::string(category_name(c.observed_class)),
         std::isnan(c.p.below) ? "" : yes_no(c.climatological)}));
  }

  void reliability(const std::string& file, const std::string& scope, int lead, int event,
                   const std::array<ReliabilityBin, RELIABILITY_BINS>& bins) override {
    // A bin is named by its number divided by 10, so bin 3 appears as 0.3.
    for (int b = 0; b < RELIABILITY_BINS; ++b)
      reliability_.row(with_file(
          file, {scope, std::to_string(lead), std::string(category_name(event)), fixed(b / 10.0, 1),
                 std::to_string(bins[b].cases), fixed(bins[b].mean_probability, 4),
                 fixed(bins[b].observed_frequency, 4)}));
    // Only the pooled scores are drawn. The text must be the same "network" that
    // Verification::finish passes as scope; plots_ is null when no plots were asked for.
    if (plots_ && scope == "network") plots_->reliability(lead, event, bins);
  }

  void roc(const std::string& file, const std::string& scope, int lead, int event,
           const std::array<RocPoint, ROC_THRESHOLDS>& curve) override {
    for (const RocPoint& p : curve)
      roc_.row(with_file(
          file, {scope, std::to_string(lead), std::string(category_name(event)),
                 fixed(p.threshold, 1), fixed(p.hit_rate, 3), fixed(p.false_alarm_rate, 3)}));
    if (plots_ && scope == "network") plots_->roc(lead, event, curve);
  }

  void station_series(const StationSeries& s) override {
    if (plots_) plots_->station(s);
  }

  // Writes verification.csv and outlook.csv (in place, with the others,
  // when the folder commits).
  void finish(const std::vector<VerificationRow>& rows, const std::vector<OutlookRow>& outlook) {
    // The names stand in the order in which the row loop below adds its fields: 6 that identify
    // and count, 16 scores, the probabilistic cases, then two ends for each of the 8 interval
    // scores and the last mark. That makes 40 columns, or 41 with the file, and a change on one
    // side needs the same change on the other.
    std::vector<std::string> columns = {"scope",
                                        "station",
                                        "name",
                                        "lead",
                                        "cases",
                                        "missing_forecasts",
                                        "bias",
                                        "mae",
                                        "rmse",
                                        "anomaly_correlation",
                                        "rmse_climatology",
                                        "rmsss",
                                        "hss",
                                        "spearman",
                                        "msss_climatology",
                                        "msss_persistence",
                                        "msss_ocn",
                                        "rpss",
                                        "bss_below",
                                        "bss_above",
                                        "roc_below",
                                        "roc_above",
                                        "probabilistic_cases"};
    // Header and rows both walk INTERVAL_SCORES, so a score added there gets its two columns and
    // its two values together.
    for (Score s : INTERVAL_SCORES) {
      columns.push_back(std::string(column_of(s)) + "_lo");
      columns.push_back(std::string(column_of(s)) + "_hi");
    }
    columns.push_back("uses_later_observations");
    CsvTable verification(folder_, "verification.csv", header(columns));
    for (const VerificationRow& r : rows) {
      const Skill& s = r.skill;
      // A network row has an empty station and name; the scope column tells it apart.
      std::vector<std::string> f = {r.network ? "network" : "station",
                                    r.station,
                                    r.name,
                                    std::to_string(r.lead),
                                    std::to_string(s.cases),
                                    std::to_string(r.missing_forecasts)};
      for (double v : {s.bias, s.mae, s.rmse, s.anomaly_correlation, s.rmse_climatology, s.rmsss,
                       s.hss, s.spearman, s.msss_climatology, s.msss_persistence, s.msss_ocn,
                       s.rpss, s.bss_below, s.bss_above, s.roc_below, s.roc_above})
        f.push_back(fixed(v, 3));
      f.push_back(std::to_string(s.probabilistic_cases));
      for (Score k : INTERVAL_SCORES) {
        f.push_back(fixed(interval_of(r.intervals, k).lo, 3));
        f.push_back(fixed(interval_of(r.intervals, k).hi, 3));
      }
      f.push_back(yes_no(s.uses_later_observations));
      verification.row(with_file(r.file, f));
    }

    CsvTable outlook_table(folder_, "outlook.csv",
                           header({"station",
                                   "name",
                                   "origin",
                                   "year",
                                   "lead",
                                   "forecast",
                                   "lower",
                                   "upper",
                                   "p_below",
                                   "p_normal",
                                   "p_above",
                                   "forecast_class",
                                   "rmsss",
                                   "rmsss_lo",
                                   "rmsss_hi",
                                   "msss_persistence",
                                   "msss_persistence_lo",
                                   "msss_persistence_hi",
                                   "rpss",
                                   "rpss_lo",
                                   "rpss_hi",
                                   "skilful",
                                   "uses_later_observations"}));
    for (const OutlookRow& o : outlook) {
      const Case& c = o.forecast;
      std::vector<std::string> f = {
          o.station.station,        o.station.name,
          std::to_string(c.origin), std::to_string(c.year),
          std::to_string(c.lead),   fixed(c.forecast, 2),
          fixed(c.lower, 3),        fixed(c.upper, 3),
          fixed(c.p.below, 4),      fixed(c.p.normal, 4),
          fixed(c.p.above, 4),      std::string(category_name(c.forecast_class))};
      // Each score adds its value, lower end and upper end, in the order of the nine header names
      // from rmsss to rpss_hi.
      for (Score k : {Score::rmsss, Score::msss_persistence, Score::rpss}) {
        f.push_back(fixed(value_of(o.hindcast.skill, k), 3));
        f.push_back(fixed(interval_of(o.hindcast.intervals, k).lo, 3));
        f.push_back(fixed(interval_of(o.hindcast.intervals, k).hi, 3));
      }
      f.push_back(yes_no(o.skilful()));
      f.push_back(yes_no(o.hindcast.skill.uses_later_observations));
      outlook_table.row(with_file(o.station.file, f));
    }
  }

 private:
  // The header goes through the same function as the rows, with "file" as its first field, so both
  // have the extra column or neither has it.
  std::vector<std::string> header(std::vector<std::string> columns) const {
    return with_file("file", std::move(columns));
  }
  std::vector<std::string> with_file(const std::string& file,
                                     std::vector<std::string> fields) const {
    if (several_) fields.insert(fields.begin(), file);
    return fields;
  }

  // header() reads several_ while the three tables are constructed, and members are initialised in
  // the order of their declaration, so several_ must stay above them. folder_ comes after the
  // tables, which is why the constructor hands them its parameter instead.
  bool several_;
  Plots* plots_;
  CsvTable probabilities_, reliability_, roc_;
  OutputFolder& folder_;
};

// A positive whole number of an option, or nothing.
std::optional<int> positive(const std::string& text) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "12x" stops before its end, an empty text or one too large
  // for an int sets an error, and "0" and "-3" are below 1.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1) return std::nullopt;
  return v;
}

}  // namespace

int verify(const VerifyOptions& options, Steps& steps, std::ostream& out) {
  const bool several = options.files.size() > 1;
  std::vector<std::unique_ptr<InputFile>> inputs;
  // Every input is opened before the output folder is created, so a file that fails to open ends
  // the work before any result is begun.
  for (const auto& file : options.files) {
    steps.now("opening " + file.string());
    inputs.push_back(std::make_unique<InputFile>(file));
  }
  steps.now("creating the results in " + options.dir.string());
  // folder is declared before the plots and tables that are given a reference to it, so it is
  // destroyed after them.
  OutputFolder folder(options.dir);
  std::unique_ptr<Plots> pictures;
  if (options.plots) pictures = std::make_unique<Plots>(folder);
  Tables tables(folder, several, pictures.get());
  Verification v(options, tables);
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    steps.now("reading " + options.files[i].string());
    // With several files the label is the path and the index starts at 1; a single file gets an
    // empty label and 0, which keeps its name out of tables and report.
    v.begin_file(several ? options.files[i].string() : "", several ? static_cast<int>(i) + 1 : 0);
    read_forecast_file(*inputs[i], v);
  }
  steps.now("verifying the forecasts");
  // Must come before tables.finish and the plots, which read the intervals and the network rows
  // completed here.
  v.finish();
  tables.finish(v.rows(), v.outlook());
  if (pictures) {
    steps.now("drawing the plots");
    pictures->network(v.rows());
    pictures->draw();
  }
  steps.now("writing the results in " + options.dir.string());
  // Tables and plots are complete by now; an exception from any step above leaves the function
  // before this call.
  folder.commit();
  // The console last: the files are in place whatever becomes of it.
  print_report(out, options, v.outlook(), v.rows());
  out << "\ntables in " << options.dir.string()
      << ": verification.csv, outlook.csv, probabilities.csv, reliability.csv, roc.csv\n";
  if (pictures) {
    out << "plots (gnuplot script " << pictures->script().string() << "):\n";
    for (const auto& p : pictures->images()) out << "  " << p.string() << '\n';
  }
  return EXIT_OK;
}

int verify(const VerifyOptions& options, std::ostream& out, std::ostream& err) {
  return run_work(VERIFY, out, err,
                  [&](Steps& steps, std::ostream& o) { return verify(options, steps, o); });
}

int verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_command(VERIFY, args, out, err, [](const Options& o, Steps& steps, std::ostream& out) {
    VerifyOptions v;
    v.files.assign(o.operands.begin(), o.operands.end());
    v.dir = o.dir;
    v.plots = o.has("--plots");
    // Pairs each option with the field it sets. An option that is not given leaves the default of
    // VerifyOptions in place.
    for (const auto& [option, kept] : {std::pair{"--lead", &v.lead}, {"--ocn", &v.ocn_years}}) {
      const std::string* value = o.last(option);
      if (!value) continue;
      const auto n = positive(*value);
      if (!n)
        usage_error(std::string(option) + " needs a whole number of 1 or more, not \"" + *value +
                    "\"");
      *kept = *n;
    }
    // Compares each pair once: for three files the second with the first, then the third with
    // both.
    for (std::size_t i = 0; i < v.files.size(); ++i)
      for (std::size_t j = 0; j < i; ++j) {
        std::error_code ec;
        // The path comparison catches equal spellings, and equivalent() catches one file reached
        // by different paths. With ec it returns false instead of throwing, so a file that does
        // not exist passes here and is left to the opening step.
        if (v.files[i] == v.files[j] || std::filesystem::equivalent(v.files[i], v.files[j], ec))
          usage_error(v.files[i].string() + " is given twice: its stations would count twice");
      }
    return verify(v, steps, out);
  });
}

}  // namespace wolb2::tools
