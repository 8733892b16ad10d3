/*
 * Turns one forecast output file into five CSV tables. extract() opens the input, creates the
 * tables under temporary names and lets read_forecast_file feed the records to Tables, whose
 * overrides each add one row to one table. A Failure before folder.commit() leaves it to the
 * destructor of OutputFolder to remove the temporary files; after the commit the tables are
 * listed. extract_command wraps this in run_command, which supplies the messages and exit
 * statuses.
 */
#include "tools/extract.h"

#include "tools/csv.h"

namespace wolb2::tools {

namespace {

const Tool EXTRACT{
    .name = "wolb2-extract",
    .usage = "wolb2-extract FILE [-o DIR]",
    .about =
        "Writes the result records of a forecast output file of wolb2 as CSV tables\n"
        "into DIR (default: the current folder): stations.csv, statistics.csv,\n"
        "regressions.csv, coefficients.csv and forecasts.csv. The tables are replaced\n"
        "only when the whole file has been read and checked.\n"
        "Exit status: 0 done, 1 a malformed, truncated or foreign file (FILE:LINE: what;\n"
        "nothing written), 2 usage, 3 a file could not be read or written, or memory ran\n"
        "out (nothing written).\n"};

// Each row must give its fields in the order of its table's header, since nothing but the position
// ties a value to its column.
class Tables : public Sink {
 public:
  explicit Tables(OutputFolder& folder)
      : stations_(folder, "stations.csv",
                  {"station", "name", "forecast", "file_first_year", "file_last_year", "header1",
                   "header2", "header3", "month", "ivar", "first_year", "last_year", "years",
                   "date", "nywolb", "nfreq", "groups", "i343", "model"}),
        statistics_(folder, "statistics.csv",
                    {"station", "kind", "period", "first_year", "last_year", "count", "mean", "sd",
                     "median", "lower", "upper"}),
        regressions_(folder, "regressions.csv",
                     {"station", "origin", "first_year", "count", "mean_transformed",
                      "sd_transformed", "mean", "sd", "median", "lower", "upper"}),
        coefficients_(
            folder, "coefficients.csv",
            {"station", "origin", "ipred", "predictor", "freq_index", "frequency", "coefficient"}),
        forecasts_(
            folder, "forecasts.csv",
            {"station", "origin", "year", "lead", "observed_at_origin", "forecast", "observed"}) {}

  void station(const Station& s) override {
    stations_.row({s.number.text, s.name, s.forecast ? "1" : "0", s.file_first_year.text,
                   s.file_last_year.text, s.header[0].text, s.header[1].text, s.header[2].text,
                   s.month.text, s.ivar.text, s.first_year.text, s.last_year.text, s.years.text,
                   s.date, s.nywolb.text, s.nfreq.text, s.groups.text, s.i343.text, s.model});
  }
  void statistics(const Station& s, const Statistics& r) override {
    // Only a row of the kind `period` carries a period number; for the other kinds the field stays
    // empty.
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
    // A freq_index of 0 gives an empty field, while 3 is written as "3".
    coefficients_.row({s.number.text, c.origin.text, std::to_string(c.ipred), c.predictor,
                       c.freq_index ? std::to_string(c.freq_index) : "", c.frequency.text,
                       c.value.text});
  }
  void forecast(const Station& s, const Forecast& f) override {
    forecasts_.row({s.number.text, f.origin.text, f.year.text, f.lead.text,
                    f.observed_at_origin.text, f.forecast.text, f.observed.text});
  }

  // Meant for after the commit: path() gives the final names, which the new tables do not have
  // before.
  void list(std::ostream& out) const {
    for (const CsvTable* t : {&stations_, &statistics_, &regressions_, &coefficients_, &forecasts_})
      out << "  " << t->path().string() << ": " << t->rows()
          << (t->rows() == 1 ? " row\n" : " rows\n");
  }

 private:
  CsvTable stations_, statistics_, regressions_, coefficients_, forecasts_;
};

}  // namespace

int extract(const Options& options, Steps& steps, std::ostream& out) {
  // parse has made sure of exactly one operand, because EXTRACT keeps the defaults: one is
  // required and several are refused.
  const std::filesystem::path file = options.operands.front();
  // Each step is named before it begins, since run_work looks at the name only once something has
  // been thrown.
  steps.now("opening " + file.string());
  InputFile in(file);  // before the folder is made: a missing file changes nothing
  steps.now("creating the tables in " + options.dir.string());
  // Must outlive `tables`, whose CsvTable members hold references to files that the folder owns;
  // hence the order of these two declarations.
  OutputFolder folder(options.dir);
  Tables tables(folder);
  steps.now("reading " + file.string());
  // Throws a Failure for a file that cannot be read or is malformed, which skips the commit below.
  read_forecast_file(in, tables);
  steps.now("writing the tables in " + options.dir.string());
  folder.commit();
  out << "tables of " << file.string() << ":\n";
  tables.list(out);
  return EXIT_OK;
}

int extract_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_command(EXTRACT, args, out, err, extract);
}

}  // namespace wolb2::tools
