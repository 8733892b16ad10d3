#include "tools/output_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

namespace wolb2::tools {

const char* name_of(StatsKind kind) {
  switch (kind) {
    case StatsKind::series:
      return "series";
    case StatsKind::period:
      return "period";
    case StatsKind::origin:
      return "origin";
  }
  return "";
}

namespace {

// No record of the program is longer than this; a longer line means the
// file is not a forecast output file, and reading it whole would only
// waste memory.
constexpr std::size_t MAX_LINE = 16384;

// Lines of a text file in large chunks, without their line ends (LF or
// CR LF).
class LineReader {
 public:
  explicit LineReader(std::istream& in) : buf_(in.rdbuf()), chunk_(1 << 20) {}

  // The next line, or false at the end of the file.
  bool next(std::string& line) {
    line.clear();
    too_long_ = false;
    terminated_ = false;
    bool got = false;
    for (;;) {
      if (pos_ == end_ && !fill()) break;
      got = true;
      const char* s = chunk_.data() + pos_;
      const std::size_t n = end_ - pos_;
      const auto* nl = static_cast<const char*>(std::memchr(s, '\n', n));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - s) : n;
      const std::size_t room = MAX_LINE + 1 > line.size() ? MAX_LINE + 1 - line.size() : 0;
      line.append(s, std::min(take, room));
      if (take > room) too_long_ = true;
      pos_ += take;
      if (nl) {
        ++pos_;
        terminated_ = true;
        break;
      }
    }
    if (!got) return false;
    if (line.size() > MAX_LINE) too_long_ = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number_;
    return true;
  }

  std::size_t number() const { return number_; }
  bool too_long() const { return too_long_; }
  bool terminated() const { return terminated_; }

 private:
  bool fill() {
    if (buf_ == nullptr) return false;
    const auto n = buf_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    pos_ = 0;
    end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return end_ > 0;
  }

  std::streambuf* buf_;
  std::vector<char> chunk_;
  std::size_t pos_ = 0, end_ = 0, number_ = 0;
  bool too_long_ = false, terminated_ = false;
};

// A line that cannot be taken: what is wrong, and the line when it is not
// the current one.
struct BadLine {
  std::string message;
  std::size_t line = 0;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Columns `first` .. `first` + `width` - 1 of a record (1-based).
std::string_view columns(std::string_view line, std::size_t first, std::size_t width) {
  if (first - 1 >= line.size()) return {};
  return line.substr(first - 1, width);
}

// A field written whole with one filler character: overflow "*", not a
// number "?", an infinity its sign.
bool filled(std::string_view t) {
  if (t.empty()) return false;
  const char c = t.front();
  if (c != '*' && c != '?' && c != '+' && c != '-') return false;
  return std::all_of(t.begin(), t.end(), [c](char x) { return x == c; }) &&
         (c != '-' || t.size() > 1);
}

std::string describe(std::string_view what, std::string_view field) {
  return std::string(what) + " field \"" + std::string(field) + "\" is not a number";
}

// An integer field (Iw).
Field integer(std::string_view line, std::size_t first, std::size_t width, std::string_view what) {
  const std::string_view raw = columns(line, first, width);
  const std::string_view t = trim(raw);
  Field f;
  if (filled(t) && t.front() == '*') return f;
  long v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw BadLine{describe(what, raw)};
  f.text = std::string(t);
  f.value = static_cast<double>(v);
  return f;
}

// A real field (Fw.d).
Field real(std::string_view line, std::size_t first, std::size_t width, std::string_view what) {
  const std::string_view raw = columns(line, first, width);
  const std::string_view t = trim(raw);
  Field f;
  if (filled(t)) return f;
  // Fixed form only: an optional minus, digits and one point.
  std::size_t digits = 0, points = 0;
  bool others = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else if (!(c == '-' && i == 0))
      others = true;
  }
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (others || digits == 0 || points > 1 || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw BadLine{describe(what, raw)};
  // A bare point gets its leading zero, as tables expect.
  if (t.front() == '.')
    f.text.append("0").append(t);
  else if (starts_with(t, "-."))
    f.text.append("-0").append(t.substr(1));
  else
    f.text.assign(t);
  f.value = v;
  return f;
}

// A value of a forecast record: above the missing value it is missing.
Field value(std::string_view line, std::size_t first, std::size_t width, std::string_view what) {
  Field f = real(line, first, width, what);
  if (f.present() && f.value > XMISS) f = Field{};
  return f;
}

std::string text(std::string_view line, std::size_t first, std::size_t width) {
  return std::string(trim(columns(line, first, width)));
}

void expect_length(std::string_view line, std::string_view label, std::size_t length) {
  if (line.size() != length)
    throw BadLine{std::string(label) + " record is " + std::to_string(line.size()) +
                  " characters long, not " + std::to_string(length)};
}

// Values of a record that repeats one edit after its label ("FREQS" with
// F5.4, "COEFS" with F8.3), at most `most` of them.
void repeated(std::string_view line, std::string_view label, std::size_t width, std::size_t most,
              std::vector<Field>& out) {
  const std::size_t n = line.size() >= 5 ? (line.size() - 5) / width : 0;
  if (line.size() < 5 + width || (line.size() - 5) % width != 0 || n > most)
    throw BadLine{std::string(label) + " record is " + std::to_string(line.size()) +
                  " characters long: not 5 + a multiple of " + std::to_string(width) + " up to " +
                  std::to_string(5 + most * width)};
  for (std::size_t i = 0; i < n; ++i) out.push_back(real(line, 6 + i * width, width, label));
}

// The integer after `label` in a trace line written with I5 items.
int labelled(std::string_view line, std::string_view label) {
  const auto at = line.find(label);
  if (at == std::string_view::npos) throw BadLine{"REGRES trace line has no " + std::string(label)};
  const Field f = integer(line, at + label.size() + 1, 5, label);
  if (!f.present())
    throw BadLine{"REGRES trace line: " + std::string(label) + " overflows its field"};
  return static_cast<int>(f.value);
}

class Reader {
 public:
  explicit Reader(Sink& sink) : sink_(sink) {}

  std::optional<Problem> run(std::istream& in) {
    LineReader lines(in);
    std::string line;
    try {
      while (lines.next(line)) {
        line_ = lines.number();
        if (lines.too_long())
          throw BadLine{"line is longer than " + std::to_string(MAX_LINE) +
                        " characters: not a forecast output file"};
        if (!lines.terminated())
          throw BadLine{"the last line has no line end: the file is truncated"};
        take(line);
        prev_.swap(line);
      }
      end_station(/*at_end=*/true);
      if (header_record(prev_)) {
        Station st;
        read_header(prev_, st);
        throw BadLine{
            "the file ends after the header record of station " + st.number.text + " (" + st.name +
            "), before its DATE IS record (a truncated file, or a run that stopped on an error)"};
      }
      return std::nullopt;
    } catch (const BadLine& bad) {
      flush_coefficients();
      return Problem{bad.line ? bad.line : line_, bad.message};
    }
  }

 private:
  enum class Phase { before_first, loop, statistics, engine, origins };

  void take(std::string_view line) {
    if (starts_with(line, "DATE IS")) return date_is(line);
    if (starts_with(line, " REGRES: IFIRST=")) return regres_trace(line);
    if (starts_with(line, "LOOP OVR WOLB YEARS:")) return origins_begin();
    if (starts_with(line, "1ST LOOP: IYR=")) return series_line(line);
    if (line == "CALLING GETMSK FROM WOLB2") {
      getmsk_ = true;
      return;
    }
    if (line.size() < 5) return;
    const std::string_view label = line.substr(0, 5);
    if (label == "START") return start(line);
    if (label == "STATS" && line != "STATS SUBROUTINE CALLED") return stats(line);
    if (label == "FREQS") return freqs(line);
    if (label == "REGRE" && line != "REGRES SUBROUTINE CALLED") return regre(line);
    if (label == "COEFS") return coefs(line);
    if (label == "WOLBS") return wolbs(line);
  }

  std::string who() const {
    std::string s = "station ";
    if (st_.number.present())
      s += st_.number.text;
    else
      s.append("#").append(std::to_string(st_.seq));
    if (!st_.name.empty()) s.append(" (").append(st_.name).append(")");
    return s;
  }

  [[noreturn]] void out_of_place(std::string_view label, std::string_view why) const {
    throw BadLine{std::string(label) + " record out of place: " + std::string(why)};
  }

  void require_station(std::string_view label) const {
    if (phase_ == Phase::before_first)
      out_of_place(label, "before the first station's header and DATE IS records");
  }

  // "DATE IS" opens a station's group; the line before it is the header copy.
  void date_is(std::string_view line) {
    if (line.size() != 18)
      throw BadLine{"DATE IS record is " + std::to_string(line.size()) +
                    " characters long, not 18"};
    end_station(/*at_end=*/false);
    Station st;
    st.seq = st_.seq + 1;
    if (prev_.size() != 69)
      throw BadLine{
          "the line before DATE IS is not a station header record (69 characters), so line " +
              std::to_string(line_ - 1) + " cannot be read as one",
          line_ - 1};
    try {
      read_header(prev_, st);
    } catch (BadLine& bad) {
      bad.message = "station header record: " + bad.message;
      bad.line = line_ - 1;
      throw;
    }
    st_ = st;
    sent_ = false;
    phase_ = Phase::loop;
    groups_seen_ = 0;
    groups_expected_ = -1;
    ntrend_ = npred_ = nywolb_ = -1;
    freqs_.clear();
    origin_ = Origin{};
    presence_.clear();
    getmsk_ = false;
    last_origin_ = INT_MIN;
  }

  // "1ST LOOP" lines show every data year's value (G10.4), from which the
  // forecast origins due follow: every present year from IFIRST - 1 to
  // ILAST - 1. Four digits cannot tell 99999.0 (present) from the markers
  // near it, so "0.1000E+06" counts as unknown. A line that does not read
  // is passed over: it only sharpens the check for a truncated file.
  void series_line(std::string_view line) {
    if (phase_ != Phase::loop || line.size() < 50) return;
    try {
      const Field slot = integer(line, 15, 6, "IYR"), first = integer(line, 27, 6, "IYFST");
      const std::string_view t = trim(line.substr(49));
      double v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (!slot.present() || !first.present() || t.empty() || r.ec != std::errc() ||
          r.ptr != t.data() + t.size())
        return;
      const int year = static_cast<int>(first.value + slot.value - 1);
      presence_[year] = v <= 99990.0    ? Presence::present
                        : v >= 100100.0 ? Presence::missing
                                        : Presence::unknown;
    } catch (const BadLine&) {
    }
  }

  // The header copy: "(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)".
  static void read_header(std::string_view line, Station& st) {
    st.number = integer(line, 1, 8, "station number");
    st.file_first_year = integer(line, 14, 4, "first year");
    st.file_last_year = integer(line, 23, 4, "last year");
    st.header[0] = real(line, 28, 8, "header real");
    st.header[1] = real(line, 37, 8, "header real");
    st.header[2] = real(line, 45, 7, "header real");
    st.name = text(line, 52, 18);
  }

  // Whether a line is a header copy: its length, its skipped columns blank
  // and its fields readable.
  static bool header_record(std::string_view line) {
    if (line.size() != 69 || trim(columns(line, 9, 5)) != "" || trim(columns(line, 18, 5)) != "" ||
        line[26] != ' ' || line[35] != ' ')
      return false;
    try {
      Station st;
      read_header(line, st);
      return true;
    } catch (const BadLine&) {
      return false;
    }
  }

  void start(std::string_view line) {
    require_station("START");
    if (phase_ != Phase::loop) out_of_place("START", "a second START record for " + who());
    expect_length(line, "START", 80);
    Station& s = st_;
    const Field number = integer(line, 6, 6, "station number");
    if (!s.number.present()) s.number = number;
    if (s.name.empty()) s.name = text(line, 12, 18);
    s.month = integer(line, 30, 2, "MONTH");
    s.ivar = integer(line, 32, 1, "IVAR");
    const Field h0 = real(line, 33, 4, "header real"), h1 = real(line, 37, 6, "header real"),
                h2 = real(line, 43, 5, "header real");
    if (s.header[0].text.empty() && s.header[1].text.empty() && s.header[2].text.empty()) {
      s.header[0] = h0, s.header[1] = h1, s.header[2] = h2;
    }
    s.first_year = integer(line, 48, 4, "first year");
    s.last_year = integer(line, 52, 4, "last year");
    s.years = integer(line, 56, 3, "number of years");
    s.date = text(line, 59, 6);
    s.nywolb = integer(line, 65, 2, "NYWOLB");
    s.nfreq = integer(line, 67, 2, "NFREQ");
    s.groups = integer(line, 69, 2, "number of statistics groups");
    integer(line, 71, 1, "zero");
    s.i343 = integer(line, 72, 1, "I343");
    s.model = text(line, 73, 8);
    s.forecast = true;
    sink_.station(s);
    sent_ = true;
    phase_ = Phase::statistics;
    groups_expected_ = s.groups.present() ? static_cast<int>(s.groups.value) : -1;
  }

  void stats(std::string_view line) {
    require_station("STATS");
    Statistics r;
    if (phase_ == Phase::statistics) {
      ++groups_seen_;
      if (groups_expected_ >= 0 && groups_seen_ > groups_expected_)
        out_of_place("STATS", who() +
                                  " has more statistics groups than its START record announces (" +
                                  std::to_string(groups_expected_) + ")");
      r.kind = groups_seen_ == 1 ? StatsKind::series : StatsKind::period;
      r.period = groups_seen_ - 1;
    } else if (phase_ == Phase::origins) {
      close_origin_if_complete("STATS");
      r.kind = StatsKind::origin;
    } else {
      out_of_place("STATS", phase_ == Phase::loop
                                ? "before the START record of " + who()
                                : "between the REGRES trace line and the forecast origins");
    }
    expect_length(line, "STATS", 66);
    r.first_year = integer(line, 6, 4, "first year");
    r.last_year = integer(line, 10, 4, "last year");
    r.count = integer(line, 14, 3, "count");
    r.mean = real(line, 17, 10, "mean");
    r.sd = real(line, 27, 10, "standard deviation");
    r.median = real(line, 37, 10, "median");
    r.lower = real(line, 47, 10, "lower class limit");
    r.upper = real(line, 57, 10, "upper class limit");
    if (r.kind == StatsKind::origin) {
      origin_ = Origin{};
      origin_.open = true;
      origin_.year = r.last_year;
    }
    sink_.statistics(st_, r);
  }

  void regres_trace(std::string_view line) {
    require_station("REGRES trace");
    if (phase_ != Phase::statistics)
      throw BadLine{"REGRES trace line out of place: " +
                    (phase_ == Phase::loop ? "before the START record of " + who()
                                           : "a second one for " + who())};
    if (groups_expected_ >= 0 && groups_seen_ != groups_expected_)
      throw BadLine{who() + " has " + std::to_string(groups_seen_) +
                    " statistics groups before its forecast, its START record announces " +
                    std::to_string(groups_expected_)};
    ntrend_ = labelled(line, "NTREND=");
    npred_ = labelled(line, "NPRED=");
    nywolb_ = labelled(line, "NYWOLB=");
    run_.ifirst = labelled(line, "IFIRST=");
    run_.ilast = labelled(line, "ILAST=");
    run_.nlast = labelled(line, "NLAST=");
    run_.known = true;
    nfreq_ = (npred_ - 1 - std::max(ntrend_, 0)) / 2;
    if (npred_ < 1 || ntrend_ < 0 || nywolb_ < 0 || npred_ > 200)
      throw BadLine{"REGRES trace line: NTREND, NPRED or NYWOLB out of range"};
    phase_ = Phase::engine;
  }

  void freqs(std::string_view line) {
    require_station("FREQS");
    if (phase_ != Phase::engine)
      out_of_place("FREQS", "not between the REGRES trace line and the forecast origins");
    repeated(line, "FREQS", 5, 15, freqs_);
  }

  void origins_begin() {
    if (phase_ != Phase::engine) return;  // a stray trace line; nothing depends on it
    if (static_cast<int>(freqs_.size()) != nfreq_)
      throw BadLine{"FREQS records of " + who() + " hold " + std::to_string(freqs_.size()) +
                    " frequencies; the REGRES trace line (NPRED, NTREND) gives " +
                    std::to_string(nfreq_)};
    phase_ = Phase::origins;
  }

  void regre(std::string_view line) {
    require_station("REGRE");
    if (phase_ != Phase::origins) out_of_place("REGRE", "before the forecast origins of " + who());
    if (origin_.open && origin_.regre) close_origin_if_complete("REGRE");
    expect_length(line, "REGRE", 80);
    Regression r;
    r.first_year = integer(line, 6, 4, "first year");
    r.origin = integer(line, 10, 4, "origin");
    r.count = integer(line, 14, 3, "count");
    r.mean_transformed = real(line, 17, 7, "mean (transformed)");
    r.sd_transformed = real(line, 24, 7, "standard deviation (transformed)");
    real(line, 31, 5, "fit statistic");
    real(line, 36, 5, "fit statistic");
    r.mean = real(line, 41, 8, "mean");
    r.sd = real(line, 49, 8, "standard deviation");
    r.median = real(line, 57, 8, "median");
    r.lower = real(line, 65, 8, "lower class limit");
    r.upper = real(line, 73, 8, "upper class limit");
    if (origin_.open && origin_.year.present() && r.origin.present() &&
        origin_.year.value != r.origin.value)
      throw BadLine{"REGRE record for origin " + r.origin.text + " follows the statistics up to " +
                    origin_.year.text};
    origin_ = Origin{};
    origin_.open = true;
    origin_.regre = true;
    origin_.year = r.origin;
    if (r.origin.present()) last_origin_ = std::max(last_origin_, static_cast<int>(r.origin.value));
    sink_.regression(st_, r);
  }

  void coefs(std::string_view line) {
    require_station("COEFS");
    if (!(phase_ == Phase::origins && origin_.open && origin_.regre && origin_.wolbs == 0 &&
          !origin_.coefs_done))
      out_of_place("COEFS", "not right after a REGRE record");
    repeated(line, "COEFS", 8, 9, origin_.coefs);
    origin_.coefs_line = line_;
  }

  void wolbs(std::string_view line) {
    require_station("WOLBS");
    if (!(phase_ == Phase::origins && origin_.regre))
      out_of_place("WOLBS", "not after the REGRE and COEFS records of its origin");
    if (!origin_.coefs_done) emit_coefficients(/*check=*/true);
    if (!origin_.open || origin_.wolbs >= nywolb_)
      out_of_place("WOLBS", "more than NYWOLB = " + std::to_string(nywolb_) +
                                " forecasts from origin " + origin_.year.text);
    expect_length(line, "WOLBS", 41);
    Forecast f;
    f.origin = origin_.year;
    f.year = integer(line, 6, 4, "year");
    f.lead = integer(line, 10, 2, "lead time");
    f.observed_at_origin = value(line, 12, 10, "observed at the origin");
    f.forecast = value(line, 22, 10, "forecast");
    f.observed = value(line, 32, 10, "observed");
    if (f.year.present() && f.lead.present() && f.origin.present() &&
        f.year.value - f.lead.value != f.origin.value)
      throw BadLine{"WOLBS record for year " + f.year.text + " at lead " + f.lead.text +
                    " does not belong to origin " + f.origin.text};
    sink_.forecast(st_, f);
    if (++origin_.wolbs == nywolb_) origin_.open = false;
  }

  // Names the coefficients of the origin after their predictor columns:
  // the cosine and the sine of every frequency, then the NTREND
  // predictors (the five-year mean, or the reference series 15, 10 and 5
  // years back). The five-year predictor may have been dropped after the
  // REGRES trace line counted it: then there is one value fewer.
  void emit_coefficients(bool check) {
    origin_.coefs_done = true;
    const int n = static_cast<int>(origin_.coefs.size());
    if (check && !(n == npred_ - 1 || (ntrend_ == 1 && n == npred_ - 2)))
      throw BadLine{"COEFS records of origin " + origin_.year.text + " hold " + std::to_string(n) +
                        " values; NPRED = " + std::to_string(npred_) +
                        " of the REGRES trace line gives " + std::to_string(npred_ - 1) +
                        (ntrend_ == 1 ? " (or one fewer)" : ""),
                    origin_.coefs_line};
    for (int i = 0; i < n; ++i) {
      Coefficient c;
      c.origin = origin_.year;
      c.ipred = i + 2;
      c.value = origin_.coefs[i];
      if (c.ipred <= 2 * nfreq_ + 1) {
        c.freq_index = c.ipred / 2;
        c.predictor = c.ipred % 2 == 0 ? "cos" : "sin";
        if (c.freq_index <= static_cast<int>(freqs_.size())) c.frequency = freqs_[c.freq_index - 1];
      } else {
        const int t = c.ipred - (2 * nfreq_ + 1);
        static const char* const lags[] = {"ref_lag15", "ref_lag10", "ref_lag5"};
        if (ntrend_ == 1)
          c.predictor = "five_year_mean";
        else if (ntrend_ == 3 && t <= 3)
          c.predictor = lags[t - 1];
        else
          c.predictor = "trend" + std::to_string(t);
      }
      sink_.coefficient(st_, c);
    }
  }

  void flush_coefficients() {
    if (sent_ && origin_.regre && !origin_.coefs_done && !origin_.coefs.empty())
      emit_coefficients(false);
  }

  // A finished origin with NYWOLB = 0 has no WOLBS record to close it.
  void close_origin_if_complete(std::string_view label) {
    if (!origin_.open) return;
    if (origin_.regre && nywolb_ == 0) {
      if (!origin_.coefs_done) emit_coefficients(true);
      origin_.open = false;
      return;
    }
    out_of_place(label, "the results of origin " + origin_.year.text + " of " + who() +
                            " are incomplete (" + incomplete_origin() + ")");
  }

  std::string incomplete_origin() const {
    if (!origin_.regre) return "no REGRE record after its STATS record";
    return std::to_string(origin_.wolbs) + " of " + std::to_string(nywolb_) + " WOLBS records";
  }

  // A station's group ends at the next station's DATE IS or at the end of
  // the file; its results must be complete by then.
  void end_station(bool at_end) {
    if (phase_ == Phase::before_first) return;
    if (origin_.open) close_origin_if_incomplete_is_fine(at_end);
    std::string missing;
    if (phase_ == Phase::loop)
      missing = unforecast_station();
    else if (phase_ == Phase::statistics)
      missing = "its results end after its statistics, before its forecasts";
    else if (phase_ == Phase::engine)
      missing = "its results end before its forecast origins";
    else
      missing = origins_missing();
    if (!missing.empty()) fail_station(at_end, missing);
    if (!sent_) sink_.station(st_);
    sent_ = true;
  }

  // A station without a START record is complete when its series lines are
  // and the last-year test skips it: its data end before IFIRST - 1 (the
  // run's years, known once a station of the run has reached the forecast).
  std::string unforecast_station() const {
    if (!getmsk_)
      return "its results end inside its series trace lines, before CALLING GETMSK FROM WOLB2";
    if (!run_.known || !st_.file_last_year.present()) return {};
    const int last = std::min(static_cast<int>(st_.file_last_year.value), run_.nlast);
    if (last < run_.ifirst - 1) return {};
    return "it has no START record, though its data reach " + std::to_string(last) +
           ", not before IFIRST - 1 = " + std::to_string(run_.ifirst - 1);
  }

  // Every origin whose year is present has its records; the last one due
  // must have been read.
  std::string origins_missing() const {
    int due = INT_MIN;
    for (const auto& [year, p] : presence_)
      if (p == Presence::present && year >= run_.ifirst - 1 && year <= run_.ilast - 1) due = year;
    if (due == INT_MIN || last_origin_ >= due) return {};
    return "its results end " +
           (last_origin_ == INT_MIN ? std::string("before its first forecast origin")
                                    : "after forecast origin " + std::to_string(last_origin_)) +
           "; origin " + std::to_string(due) + " is due (its year is present)";
  }

  void close_origin_if_incomplete_is_fine(bool at_end) {
    if (origin_.regre && nywolb_ == 0) {
      if (!origin_.coefs_done) emit_coefficients(true);
      origin_.open = false;
      return;
    }
    fail_station(at_end, "its results end inside forecast origin " + origin_.year.text + " (" +
                             incomplete_origin() + ")");
  }

  [[noreturn]] void fail_station(bool at_end, const std::string& what) {
    if (at_end)
      throw BadLine{"the file ends inside the results of " + who() + ": " + what +
                    " (a truncated file, or a run that stopped on an error)"};
    throw BadLine{"a new station begins, but " + who() + " is incomplete: " + what};
  }

  enum class Presence : signed char { unknown, present, missing };
  struct Run {  // the years of the run, the same for every station
    bool known = false;
    int ifirst = 0, ilast = 0, nlast = 0;
  };

  struct Origin {
    bool open = false;   // its records have begun and are not complete
    bool regre = false;  // its REGRE record has been read
    Field year;
    int wolbs = 0;
    std::vector<Field> coefs;
    std::size_t coefs_line = 0;
    bool coefs_done = false;
  };

  Sink& sink_;
  std::string prev_;
  std::size_t line_ = 0;
  Phase phase_ = Phase::before_first;
  Station st_;
  bool sent_ = true;
  int groups_seen_ = 0, groups_expected_ = -1;
  int ntrend_ = -1, npred_ = -1, nfreq_ = -1, nywolb_ = -1;
  std::vector<Field> freqs_;
  Origin origin_;
  std::map<int, Presence> presence_;
  bool getmsk_ = false;
  int last_origin_ = INT_MIN;
  Run run_;
};

}  // namespace

std::optional<Problem> read_output_file(std::istream& in, Sink& sink) {
  return Reader(sink).run(in);
}

}  // namespace wolb2::tools
