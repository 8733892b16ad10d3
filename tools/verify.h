// wolb2-verify: the hindcast verification of a forecast output file, per
// station and lead time and over the network, with the plots.
#pragma once

#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/output_file.h"

namespace wolb2::tools {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The verification of a set of hindcasts; a measure that the cases do not
// define is NaN.
struct Scores {
  long cases = 0;  // forecasts whose observed year is present
  long missing_forecasts =
      0;  // of those years, forecasts the file does not show (not a number, overflow)
  double bias = NaN, mae = NaN, rmse = NaN;
  // Correlation of the forecast and the observed anomalies from the mean up
  // to the origin: pooled over stations it measures the year-to-year
  // agreement, not the differences between the stations' climates.
  double anomaly_correlation = NaN;
  double rmse_climatology = NaN;  // of the mean up to the origin as the forecast
  double rmsss = NaN;             // 1 - rmse / rmse_climatology
  double hss = NaN;               // Heidke skill score of the three classes
};

// Class of a value against the class limits up to its origin: 0 below the
// lower limit, 2 above the upper limit, 1 between them (limits included).
int category(double value, double lower, double upper);

// Collects the cases of one station and lead time, or of the network.
class Accumulator {
 public:
  // One case. `climatology` is the mean up to the origin, `lower` and
  // `upper` the class limits up to the origin; NaN where the REGRE record
  // does not show them (then the skill score that needs them is not
  // defined).
  void add(double forecast, double observed, double climatology, double lower, double upper);
  void add_missing_forecast() { ++missing_; }
  Scores scores() const;

 private:
  long n_ = 0, missing_ = 0;
  double mean_f_ = 0, mean_o_ = 0, m2_f_ = 0, m2_o_ = 0,
         c_fo_ = 0;  // running moments of the anomalies
  double sum_e_ = 0, sum_abs_ = 0, sum_sq_ = 0, sum_clim_sq_ = 0;
  bool all_clim_ = true, all_limits_ = true;
  long table_[3][3] = {};  // forecast class x observed class
};

struct VerificationRow {
  bool network = false;
  std::string station, name;
  int lead = 0;
  Scores scores;
};

// One station's observed series and lead-1 hindcasts by year, for its plot.
struct PlotPoint {
  double observed = NaN, forecast = NaN, lower = NaN, upper = NaN, climatology = NaN;
};
struct StationSeries {
  std::string station, name;
  int month = 0;
  std::map<int, PlotPoint> years;
};

// Verifies the forecasts as they are read, station after station.
class Verification : public Sink {
 public:
  // `series` receives every forecast station's series when its records
  // end (for the plots); it may be empty.
  explicit Verification(std::function<void(const StationSeries&)> series = {});
  void station(const Station&) override;
  void regression(const Station&, const Regression&) override;
  void forecast(const Station&, const Forecast&) override;
  // Ends the last station; every station's rows by lead, then the network's.
  std::vector<VerificationRow> finish();

 private:
  void end_station();
  std::function<void(const StationSeries&)> series_;
  std::vector<VerificationRow> rows_;
  std::map<int, Accumulator> station_, network_;
  StationSeries current_;
  bool open_ = false;
  double clim_ = NaN, lower_ = NaN, upper_ = NaN;
};

// The verification table as the console shows it.
void print_table(std::ostream& out, const std::string& file,
                 const std::vector<VerificationRow>& rows);
// The same as CSV, verification.csv in `folder` (in place when it commits).
void write_csv(OutputFolder& folder, const std::vector<VerificationRow>& rows);

// Verifies `options.file`: DIR/verification.csv and, with --plots, the PNG
// files in DIR/plots, written whole or not at all; then the table on `out`.
int verify(const Options& options, Steps& steps, std::ostream& out);

// The command: wolb2-verify FILE [-o DIR] [--plots].
int verify_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wolb2::tools
