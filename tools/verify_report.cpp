// The console report of wolb2-verify: the outlook first, then the
// hindcast verification per station and over the network.
#include <cmath>
#include <iomanip>
#include <sstream>

#include "tools/csv.h"
#include "tools/verify.h"

namespace wolb2::tools {

namespace {

std::string cell(double v, int decimals = 3) {
  // An empty text from fixed() becomes a dash, so that the column does not look forgotten and the
  // row can still be split at its spaces.
  const std::string s = fixed(v, decimals);
  return s.empty() ? "-" : s;
}

// Takes a fraction: 0.25 is shown as 25%. NaN is tested first, because the percent sign would
// otherwise be attached to a value that is not there.
std::string percent(double p) { return std::isnan(p) ? "-" : fixed(100.0 * p, 0) + "%"; }

// The score takes 7 characters and the interval 18 more, as long as the values fit their widths.
// Without an interval the text is just the 7, so a caller that prints further columns has to pad
// it.
std::string with_interval(double v, const Interval& i) {
  std::ostringstream s;
  s << std::setw(7) << cell(v);
  if (!std::isnan(i.lo))
    s << "  [" << std::setw(6) << cell(i.lo) << ", " << std::setw(6) << cell(i.hi) << ']';
  return s.str();
}

// A lead whose hindcasts used observations after their origin is marked.
std::string lead_cell(int lead, bool later) { return std::to_string(lead) + (later ? "*" : " "); }

// The footnote for the star of lead_cell, shared by the outlook and the tables; each prints it
// only if one of its rows has the star.
constexpr const char* OPTIMISTIC =
    "* lead 2 or more with the five-year-mean predictor: the hindcasts took that predictor\n"
    "  from years after their origin, which a real outlook does not know, so these scores\n"
    "  are optimistic (not out of sample).\n";

void print_outlook(std::ostream& out, const std::vector<OutlookRow>& outlook) {
  out << "Outlook: the forecasts for the years after the data\n";
  if (outlook.empty()) {
    out << "\n(none: every forecast is for a year the data reach; to forecast beyond the data,\n"
           "run wolb2 with ILAST one year after the last year of the data)\n";
    return;
  }
  out << "\nstation name               year lead origin forecast   lower   upper  below normal"
         "  above  class   hindcast RPSS [95% interval]  skilful\n";
  // Both start empty. With a single file the label is empty as well, so it never differs and no
  // file line is printed.
  std::string last_file, last_station;
  bool optimistic = false, climatological = false;
  for (const OutlookRow& o : outlook) {
    const Case& c = o.forecast;
    if (o.station.file != last_file) {
      out << "file " << o.station.file << ":\n";
      last_file = o.station.file;
      // The next file may begin with the same station number, which must then be printed again.
      last_station.clear();
    }
    // Number and name appear only on the first of a station's consecutive rows; this relies on the
    // rows arriving station by station.
    const bool first = o.station.station != last_station;
    last_station = o.station.station;
    const bool later = o.hindcast.skill.uses_later_observations;
    // Collected over all rows, so that the footnotes below appear only when a row needs them.
    optimistic |= later;
    climatological |= c.climatological;
    std::string name = first ? o.station.name : "";
    // setw pads but does not cut, so a longer name would push the rest of the row to the right.
    if (name.size() > 18) name.resize(18);
    // setw holds for one output only, but left stays in force until right is set, so each
    // left-aligned text is followed by a switch back. with_interval formats in a stream of its own
    // and is not affected.
    out << std::setw(7) << (first ? o.station.station : "") << ' ' << std::left << std::setw(18)
        << name << std::right << std::setw(5) << c.year << std::setw(5) << lead_cell(c.lead, later)
        << std::setw(6) << c.origin << std::setw(9) << cell(c.forecast, 2) << std::setw(8)
        << cell(c.lower) << std::setw(8) << cell(c.upper) << std::setw(7) << percent(c.p.below)
        << std::setw(7) << percent(c.p.normal) << std::setw(7) << percent(c.p.above) << "  "
        << std::left << std::setw(7) << category_name(c.forecast_class) << std::right << ' '
        << with_interval(o.hindcast.skill.rpss, interval_of(o.hindcast.intervals, Score::rpss))
        << (std::isnan(interval_of(o.hindcast.intervals, Score::rpss).lo) ? "                 "
                                                                          : "  ")
        << (o.skilful() ? "yes" : "no") << (c.climatological ? "  climatological" : "") << '\n';
  }
  out << "\nbelow, normal, above: the probabilities of the classes below the lower class\n"
         "limit, between the limits and above the upper limit (the limits up to the origin),\n"
         "from the forecast and the spread of the station's earlier errors at that lead\n"
         "(Student t). class: the class the forecast value itself falls in. hindcast RPSS:\n"
         "the station's ranked probability skill score at that lead against the\n"
         "climatological probabilities; skilful: its 95% interval lies above 0, otherwise\n"
         "the probabilities are no better than climatology.\n";
  if (climatological)
    out << "climatological: fewer than 10 earlier errors at that lead, so the probabilities\n"
           "are the climatological ones.\n";
  if (optimistic) out << OPTIMISTIC;
}

void print_tables(std::ostream& out, const std::vector<VerificationRow>& rows) {
  bool optimistic = false;
  for (const VerificationRow& r : rows) optimistic |= r.skill.uses_later_observations;

  // Prints the frame of a table, which is the file line, station, lead and name, and leaves the
  // scores to print_row, so that both tables group their rows alike. Its state is local, and each
  // table starts afresh.
  const auto each = [&](const auto& print_row) {
    std::string last, last_file;
    bool network_begun = false;
    for (const VerificationRow& r : rows) {
      // Network rows have an empty file, so without the first test they would print an empty file
      // line after the rows of several files.
      if (!r.network && r.file != last_file) {
        out << "file " << r.file << ":\n";
        last_file = r.file;
        last.clear();
      }
      // Network rows share the label "network" and are told apart from stations by the flag, not
      // by the text. The first one gets the label and a blank line before it.
      const bool first = r.network ? !network_begun : r.station != last;
      if (r.network && first) out << '\n';
      out << std::setw(7) << (first ? (r.network ? "network" : r.station) : "") << std::setw(5)
          << lead_cell(r.lead, r.skill.uses_later_observations);
      print_row(r);
      // The name comes after the scores, where its length cannot shift a column.
      if (first && !r.network && !r.name.empty()) out << "  " << r.name;
      out << '\n';
      if (r.network)
        network_begun = true;
      else
        last = r.station;
    }
  };

  out << "\nDeterministic scores\n\n"
      << "station lead cases miss    bias     MAE    RMSE     ACC  Spearm   RMSSS   MSSSc   MSSSp"
         "   MSSSo     HSS\n";
  each([&](const VerificationRow& r) {
    const Skill& s = r.skill;
    out << std::setw(6) << s.cases << std::setw(5) << r.missing_forecasts;
    // The values follow the heading above, whose order differs from that of verification.csv:
    // Spearman comes after the anomaly correlation here, and HSS is last.
    for (double v : {s.bias, s.mae, s.rmse, s.anomaly_correlation, s.spearman, s.rmsss,
                     s.msss_climatology, s.msss_persistence, s.msss_ocn, s.hss})
      out << std::setw(8) << cell(v);
  });
  out << "\ncases: forecasts whose observed year is present; miss: of those, forecasts the\n"
         "file does not show (not a number or overflow). bias, MAE, RMSE: of forecast\n"
         "minus observed. ACC, Spearm: correlation (Pearson, of ranks) of the forecast and\n"
         "observed anomalies from the mean up to the origin. RMSSS: 1 - RMSE / RMSE of that\n"
         "mean. MSSSc, MSSSp, MSSSo: mean square skill score against that mean, persistence\n"
         "of the value at the origin and the mean of the last years (OCN). HSS: Heidke skill\n"
         "score of the three classes against the hits expected by chance.\n";

  out << "\nProbabilistic scores of the three classes\n\n"
      << "station lead  prob    RPSS   BSS-b   BSS-a   ROC-b   ROC-a\n";
  each([&](const VerificationRow& r) {
    const Skill& s = r.skill;
    out << std::setw(6) << s.probabilistic_cases;
    for (double v : {s.rpss, s.bss_below, s.bss_above, s.roc_below, s.roc_above})
      out << std::setw(8) << cell(v);
  });
  out << "\nprob: cases with probabilities from at least 10 earlier errors (the others have\n"
         "the climatological probabilities and are left out). RPSS: ranked probability skill\n"
         "score against the climatological probabilities; BSS-b, BSS-a: Brier skill score of\n"
         "the events below and above; ROC-b, ROC-a: ROC area of those events (0.5: no\n"
         "discrimination).\n";

  out << "\nNetwork skill with 95% bootstrap intervals (target years resampled)\n";
  for (const VerificationRow& r : rows) {
    if (!r.network) continue;
    const Skill& s = r.skill;
    out << "\nlead " << lead_cell(r.lead, s.uses_later_observations) << "  " << s.cases
        << " cases, " << s.probabilistic_cases << " with probabilities\n";
    // The same eight scores, in the same order, that have lower and upper columns in
    // verification.csv.
    const std::pair<const char*, Score> lines[] = {
        {"anomaly correlation", Score::anomaly_correlation},
        {"MSSS against the mean", Score::msss_climatology},
        {"MSSS against persistence", Score::msss_persistence},
        {"MSSS against OCN", Score::msss_ocn},
        {"Heidke skill score", Score::hss},
        {"RPSS", Score::rpss},
        {"ROC area, below", Score::roc_below},
        {"ROC area, above", Score::roc_above}};
    for (const auto& [label, score] : lines)
      out << "  " << std::left << std::setw(26) << label << std::right
          << with_interval(value_of(s, score), interval_of(r.intervals, score)) << '\n';
  }
  out << "\nnetwork: every station's cases pooled";
  // The first row tells whether several files were read: station rows come before the network's,
  // and their file is empty when there was just one. The test for no rows must come first, since
  // front() needs an element.
  out << (rows.empty() || rows.front().file.empty() ? ".\n" : ", over every file.\n");
  if (optimistic) out << OPTIMISTIC;
}

}  // namespace

// Reads rows and outlook as they are, so they must come from a Verification that has finished;
// before that, intervals and network rows would be absent.
void print_report(std::ostream& out, const VerifyOptions& options,
                  const std::vector<OutlookRow>& outlook,
                  const std::vector<VerificationRow>& rows) {
  out << "Verification of";
  for (const auto& f : options.files) out << ' ' << f.string();
  out << "\n\n";
  print_outlook(out, outlook);
  out << "\n\nHindcast verification\n";
  print_tables(out, rows);
}

}  // namespace wolb2::tools
