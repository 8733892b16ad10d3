// Reading a forecast output file for analysis: the result records (START,
// STATS, FREQS, REGRE, COEFS, WOLBS) picked out of the trace lines, station
// by station, in one pass over the file and with bounded memory, however
// large the file is.
#pragma once

#include <cstddef>
#include <istream>
#include <limits>
#include <optional>
#include <string>

namespace wolb2::tools {

// The program's missing value: a value above it is missing.
inline constexpr double XMISS = 99999.0;

// A field of a result record as the file shows it. `text` is the field
// without its blanks (a leading zero put before a bare decimal point), and
// empty when the field holds no value: the overflow filler "****", the
// not-a-number filler "????", an infinity filled with its sign, or, in a
// forecast record, a value above the missing value (the missing markers).
struct Field {
  std::string text;
  double value = std::numeric_limits<double>::quiet_NaN();
  bool present() const { return !text.empty(); }
};

// One station's group in the file: its header copy and, when the station
// reached the forecast, its START record.
struct Station {
  long seq = 0;           // 1, 2, ... in file order
  Field number;           // from the header copy (8 columns), else START
  std::string name;       // blanks trimmed
  Field file_first_year;  // first and last year the station's data file holds
  Field file_last_year;   //   (header copy)
  Field header[3];        // the three header reals (header copy, else START)
  bool forecast = false;  // a START record follows: the station was forecast
  // START fields (empty for a station skipped by the last-year test).
  Field month, ivar, first_year, last_year, years, nywolb, nfreq, groups, i343;
  std::string date, model;
};

// A STATS record and which statistics group it belongs to.
enum class StatsKind { series, period, origin };
const char* name_of(StatsKind kind);
struct Statistics {
  StatsKind kind = StatsKind::series;
  int period = 0;  // 1..NSTATS for a sub-period
  Field first_year, last_year, count, mean, sd, median, lower, upper;
};

// A REGRE record: the fit at one forecast origin and the statistics of the
// untransformed series up to the origin.
struct Regression {
  Field first_year, origin, count;
  Field mean_transformed, sd_transformed;
  Field mean, sd, median, lower, upper;
};

// One value of a COEFS record, named after its predictor column.
struct Coefficient {
  Field origin;
  int ipred = 0;          // predictor column, 2..NPRED
  std::string predictor;  // "cos", "sin", "five_year_mean", "ref_lag15", ...
  int freq_index = 0;     // 1..NFREQ for "cos" and "sin", else 0
  Field frequency;        // cycles per year, from the FREQS record
  Field value;            // standardised coefficient
};

// A WOLBS record.
struct Forecast {
  Field origin, year, lead, observed_at_origin, forecast, observed;
};

// Receives the result records in file order. Every record is handed on
// with the station it belongs to.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void station(const Station&) {}
  virtual void statistics(const Station&, const Statistics&) {}
  virtual void regression(const Station&, const Regression&) {}
  virtual void coefficient(const Station&, const Coefficient&) {}
  virtual void forecast(const Station&, const Forecast&) {}
};

// Why a file could not be read to its end: the line (1-based) and what is
// wrong with it.
struct Problem {
  std::size_t line = 0;
  std::string message;
};

// Reads the forecast output file from `in` and hands every result record
// to `sink`. Returns the first problem met: a malformed record, a record
// out of its place, or a file that ends inside a station's results
// (truncated, or left by a run that stopped on an error). Everything read
// before the problem has been handed on.
std::optional<Problem> read_output_file(std::istream& in, Sink& sink);

}  // namespace wolb2::tools
