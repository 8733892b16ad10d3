// wolb2-verify: the hindcast verification of forecast output files, per
// station and lead time and over the network, the class probabilities of
// every forecast, the outlook for the years after the data, and the plots.
#pragma once

#include <array>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/bootstrap.h"
#include "tools/cases.h"
#include "tools/command.h"
#include "tools/output_file.h"
#include "tools/scores.h"

namespace wolb2::tools {

// The station a case belongs to, and the file that holds it (empty when
// only one file is verified).
struct StationInfo {
  std::string file, station, name;
  int file_index = 0;  // 1, 2, ... when several files are verified, else 0
  int ivar = 0, month = 0;
  int last_data_year = 0;  // the last year of the station's data (START)
};

// The verification of one station, or of the network, at one lead.
struct VerificationRow {
  std::string file;  // (several files) the station's file; empty for the network
  bool network = false;
  std::string station, name;
  int lead = 0;
  long missing_forecasts = 0;  // observed years whose forecast the file does not show
  Skill skill;
  Intervals intervals;
};

// A forecast for a year after the station's data: the latest origin's.
struct OutlookRow {
  StationInfo station;
  Case forecast;
  // The station's hindcast skill at the forecast's lead.
  VerificationRow hindcast;
  // The lower end of the 95% interval of the RPSS is above 0.
  bool skilful() const;
};

// One station's observed series and its hindcasts at the plotted lead by
// year, and its outlook, for its plot.
struct PlotPoint {
  double observed = NaN, forecast = NaN, lower = NaN, upper = NaN, climatology = NaN;
};
struct StationSeries {
  StationInfo info;
  int lead = 1;
  std::map<int, PlotPoint> years;
  std::vector<OutlookRow> outlook;
};

// Receives what the verification finds as soon as it has it, for tables
// that are written as the files are read.
class VerificationOutput {
 public:
  virtual ~VerificationOutput() = default;
  virtual void probabilities(const StationInfo&, const Case&) {}
  // scope: the station number, or "network".
  virtual void reliability(const std::string& /*file*/, const std::string& /*scope*/, int /*lead*/,
                           int /*event*/,
                           const std::array<ReliabilityBin, RELIABILITY_BINS>& /*bins*/) {}
  virtual void roc(const std::string& /*file*/, const std::string& /*scope*/, int /*lead*/,
                   int /*event*/, const std::array<RocPoint, ROC_THRESHOLDS>& /*curve*/) {}
  virtual void station_series(const StationSeries&) {}
};

struct VerifyOptions {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = ".";
  bool plots = false;
  int lead = 1;  // the lead of the station plots
  int ocn_years = DEFAULT_OCN_YEARS;
};

// Verifies the forecasts as the files are read, station after station:
// the station's cases are scored when its records end, and only what the
// network scores need of them is kept.
class Verification : public Sink {
 public:
  Verification(const VerifyOptions& options, VerificationOutput& output);
  // The file whose records follow; `label` is empty when only one file is
  // verified.
  void begin_file(const std::string& label, int index);
  void station(const Station&) override;
  void regression(const Station&, const Regression&) override;
  void coefficient(const Station&, const Coefficient&) override;
  void forecast(const Station&, const Forecast&) override;
  // Ends the last station and scores the network.
  void finish();

  const std::vector<VerificationRow>& rows() const { return rows_; }
  const std::vector<OutlookRow>& outlook() const { return outlook_; }

 private:
  struct Origin {
    double climatology = NaN, lower = NaN, upper = NaN;
    bool five_year_mean = false;
  };
  void end_station();
  // The bootstraps run on other threads, as many at once as there are
  // processors; their intervals join the rows (and the outlook) in finish.
  void bootstrap_later(std::size_t row, std::shared_ptr<const CaseSet> set, Resampling resampling,
                       std::uint64_t seed);
  void collect_bootstraps(std::size_t keep_running);

  const VerifyOptions& options_;
  VerificationOutput& output_;
  std::string file_;
  int file_index_ = 0;
  bool open_ = false;
  StationInfo info_;
  CaseRules rules_;
  Origin origin_;
  std::vector<ForecastRecord> records_;
  // The network's verified cases and missing forecasts by lead, over every file.
  std::map<int, std::vector<ScoredCase>> network_;
  std::map<int, long> network_missing_;
  std::vector<VerificationRow> rows_;
  std::vector<OutlookRow> outlook_;
  std::vector<std::size_t> outlook_row_;  // the verification row of each outlook row
  std::vector<std::pair<std::size_t, std::future<Intervals>>> running_;
};

// The report on the console: the outlook, then the verification tables.
void print_report(std::ostream& out, const VerifyOptions& options,
                  const std::vector<OutlookRow>& outlook, const std::vector<VerificationRow>& rows);

// Verifies the files: the tables in DIR and, with `plots`, the PNG files in
// DIR/plots, written whole or not at all; then the report on `out`. A file
// that cannot be read whole is a Failure, and nothing is written.
int verify(const VerifyOptions& options, Steps& steps, std::ostream& out);
// The same as the command runs it: a failure is its message on `err` and
// the tool's exit status.
int verify(const VerifyOptions& options, std::ostream& out, std::ostream& err);

// The command: wolb2-verify FILE... [-o DIR] [--plots] [--lead N] [--ocn K].
int verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wolb2::tools
