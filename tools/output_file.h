// Reading a forecast output file for analysis: its result records (START,
// STATS, FREQS, REGRE, COEFS, WOLBS) handed on station by station, in one
// pass over the file and with bounded memory, however large the file is.
//
// The reader checks the whole file against what the program writes: every
// line of a station's group is a known trace line or result record in its
// place, and the origins, the records of each origin and the forecast years
// follow from the station's own years and the run's. A file cut short, with
// lines lost, repeated or moved, with a damaged label, or that is not a
// forecast output file at all is a problem at its line.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "tools/record_shape.h"

namespace wolb2::tools {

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

// Why a file could not be read to its end: the line (1-based; 0 for the
// file as a whole) and what is wrong with it.
struct Problem {
  std::size_t line = 0;
  std::string message;
};

// Where the reader takes the file's bytes from: up to `size` bytes into
// `buffer`, 0 at the end of the file (a read error is the source's to
// raise).
using ReadBytes = std::function<std::size_t(char* buffer, std::size_t size)>;

// Reads the forecast output file and hands every result record to `sink`.
// Returns the first problem met; the records handed on before it are not a
// whole file's. `buffer`, the bytes the reader takes at a time (at least
// 4 KiB), changes nothing but how the file is read.
std::optional<Problem> read_output_file(const ReadBytes& read, Sink& sink,
                                        std::size_t buffer = 1 << 20);
std::optional<Problem> read_output_file(std::istream& in, Sink& sink);

}  // namespace wolb2::tools
