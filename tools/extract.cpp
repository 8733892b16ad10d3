#include "tools/extract.h"

#include <memory>
#include <system_error>

#include "tools/command.h"
#include "tools/csv.h"
#include "tools/output_file.h"

namespace wolb2::tools {

namespace {

constexpr const char* TOOL = "wolb2-extract";
constexpr const char* USAGE = "wolb2-extract FILE [-o DIR]";

class Tables : public Sink {
 public:
  explicit Tables(const std::filesystem::path& dir)
      : stations_(dir / "stations.csv",
                  {"station", "name", "forecast", "file_first_year", "file_last_year", "header1",
                   "header2", "header3", "month", "ivar", "first_year", "last_year", "years",
                   "date", "nywolb", "nfreq", "groups", "i343", "model"}),
        statistics_(dir / "statistics.csv", {"station", "kind", "period", "first_year", "last_year",
                                             "count", "mean", "sd", "median", "lower", "upper"}),
        regressions_(dir / "regressions.csv",
                     {"station", "origin", "first_year", "count", "mean_transformed",
                      "sd_transformed", "mean", "sd", "median", "lower", "upper"}),
        coefficients_(dir / "coefficients.csv", {"station", "origin", "ipred", "predictor",
                                                 "freq_index", "frequency", "coefficient"}),
        forecasts_(dir / "forecasts.csv", {"station", "origin", "year", "lead",
                                           "observed_at_origin", "forecast", "observed"}) {}

  void station(const Station& s) override {
    stations_.row({s.number.text, s.name, s.forecast ? "1" : "0", s.file_first_year.text,
                   s.file_last_year.text, s.header[0].text, s.header[1].text, s.header[2].text,
                   s.month.text, s.ivar.text, s.first_year.text, s.last_year.text, s.years.text,
                   s.date, s.nywolb.text, s.nfreq.text, s.groups.text, s.i343.text, s.model});
  }
  void statistics(const Station& s, const Statistics& r) override {
    const std::string period = r.kind == StatsKind::period ? std::to_string(r.period) : "";
    statistics_.row({s.number.text, name_of(r.kind), period, r.first_year.text, r.last_year.text,
                     r.count.text, r.mean.text, r.sd.text, r.median.text, r.lower.text,
                     r.upper.text});
  }
  void regression(const Station& s, const Regression& r) override {
    regressions_.row({s.number.text, r.origin.text, r.first_year.text, r.count.text,
                      r.mean_transformed.text, r.sd_transformed.text, r.mean.text, r.sd.text,
                      r.median.text, r.lower.text, r.upper.text});
  }
  void coefficient(const Station& s, const Coefficient& c) override {
    coefficients_.row({s.number.text, c.origin.text, std::to_string(c.ipred), c.predictor,
                       c.freq_index ? std::to_string(c.freq_index) : "", c.frequency.text,
                       c.value.text});
  }
  void forecast(const Station& s, const Forecast& f) override {
    forecasts_.row({s.number.text, f.origin.text, f.year.text, f.lead.text,
                    f.observed_at_origin.text, f.forecast.text, f.observed.text});
  }

  // Closes every table; reports those that could not be written.
  bool close(std::ostream& out, std::ostream& err) {
    bool ok = true;
    for (CsvTable* t : {&stations_, &statistics_, &regressions_, &coefficients_, &forecasts_}) {
      const long rows = t->rows();
      if (!t->close()) {
        err << TOOL << ": cannot write " << t->path().string() << '\n';
        ok = false;
      } else {
        out << "  " << t->path().string() << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
      }
    }
    return ok;
  }

 private:
  CsvTable stations_, statistics_, regressions_, coefficients_, forecasts_;
};

}  // namespace

int extract(const std::filesystem::path& file, const std::filesystem::path& dir, std::ostream& out,
            std::ostream& err) {
  std::ifstream in;
  if (!open_input(TOOL, file, in, err)) return EXIT_IO;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    err << TOOL << ": cannot create " << dir.string() << ": " << ec.message() << '\n';
    return EXIT_IO;
  }
  Tables tables(dir);
  const int status = read_into(TOOL, file, in, tables, err);
  if (status == EXIT_IO) return status;
  out << (status == EXIT_OK ? "tables of " : "tables of what was read from ") << file.string()
      << ":\n";
  if (!tables.close(out, err)) return EXIT_IO;
  return status;
}

int extract_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!parse_options(TOOL, USAGE, args, /*plots_allowed=*/false, o, err)) return EXIT_USAGE;
  if (o.help) {
    out << "usage: " << USAGE << "\n"
        << "Writes the result records of a forecast output file of wolb2 as CSV tables\n"
        << "into DIR (default: the current folder): stations.csv, statistics.csv,\n"
        << "regressions.csv, coefficients.csv and forecasts.csv.\n"
        << "Exit status: 0 done, 1 malformed or truncated file (the tables hold what was\n"
        << "read before the line named), 2 usage, 3 a file could not be read or written.\n";
    return EXIT_OK;
  }
  if (o.version) {
    out << TOOL << ' ' << WOLB2_VERSION << '\n';
    return EXIT_OK;
  }
  return extract(o.file, o.dir, out, err);
}

}  // namespace wolb2::tools
