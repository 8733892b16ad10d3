#include "tools/output_file.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools/output_lines.h"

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

// The bytes at the start of a file that tell what it is when it is not a
// forecast output file; the reader's buffer holds at least as many.
constexpr std::size_t HEAD = 4096;

// No line of the program is longer than this; a longer line means the file
// is not a forecast output file, and reading it whole would only waste
// memory.
constexpr std::size_t MAX_LINE = 16384;

// The most years of a station the reader follows: the program forecasts at
// most 200 years (MAXDAT), and no station of a forecast output file has
// more years than that by far.
constexpr long long MAX_YEARS = 100000;
constexpr long long MAXDAT = 200;

// The line of a problem of the file as a whole (what it is).
constexpr std::size_t FILE_AS_A_WHOLE = SIZE_MAX;

// The fill value of the years after a station's data, 100009.0, as its
// trace line and its forecast record show it.
constexpr std::string_view FILL_G = "0.1000E+06";
constexpr std::string_view FILL_F = "100009.00";

// Lines of a text file in large chunks, without their line ends (LF or
// CR LF).
class LineReader {
 public:
  LineReader(const ReadBytes& read, std::size_t buffer)
      : read_(read), chunk_(std::max<std::size_t>(buffer, HEAD)) {}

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
  // The file's first bytes (up to HEAD), to tell what a file is.
  const std::string& head() const { return head_; }
  bool too_long() const { return too_long_; }
  bool terminated() const { return terminated_; }

 private:
  // A whole chunk (or what is left of the file), however few bytes each
  // read gives: what the file is, and where its lines end, does not depend
  // on how it is read.
  bool fill() {
    if (ended_) return false;
    pos_ = 0;
    end_ = 0;
    while (end_ < chunk_.size()) {
      const std::size_t n = read_(chunk_.data() + end_, chunk_.size() - end_);
      if (n == 0) {
        ended_ = true;
        break;
      }
      end_ += n;
    }
    if (head_.size() < HEAD) head_.append(chunk_.data(), std::min(end_, HEAD - head_.size()));
    return end_ > 0;
  }

  const ReadBytes& read_;
  std::vector<char> chunk_;
  std::string head_;
  std::size_t pos_ = 0, end_ = 0, number_ = 0;
  bool too_long_ = false, terminated_ = false, ended_ = false;
};

// What a file that is not a forecast output file is, from its first bytes.
std::string not_an_output_file(std::string_view first) {
  const auto starts = [&](std::string_view magic) {
    return first.substr(0, magic.size()) == magic;
  };
  if (starts("\x1f\x8b")) return "a gzip-compressed file: uncompress it first";
  if (starts("BZh")) return "a bzip2-compressed file: uncompress it first";
  if (starts("\xfd"
             "7zXZ"))
    return "an xz-compressed file: uncompress it first";
  if (starts("\x28\xb5\x2f\xfd")) return "a zstd-compressed file: uncompress it first";
  if (starts("PK\x03\x04")) return "a zip archive, not a forecast output file";
  if (first.find("OUTPUT FILENAME IS:") != std::string_view::npos ||
      first.substr(0, 8) == "\r\n IVAR=")
    return "no station header record: a console transcript of wolb2, not its forecast output file";
  const bool binary = std::any_of(first.begin(), first.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == 0 || (u < 0x20 && u != '\t' && u != '\n' && u != '\f' && u != '\r' && u != '\x1a');
  });
  if (binary) return "a binary file, not a forecast output file";
  return "no station header record: not a forecast output file";
}

// A year's value as the "1ST LOOP" line shows it (G10.4), and whether the
// year is present (not above the missing value): a value that four digits
// show only to within a few units of 99999.0 (0.1000E+06) may be either,
// until a line that counts the present years tells.
enum class Presence : signed char { missing, present, unknown };
struct Year {
  std::optional<double> value;
  std::string raw;  // the value's field, trimmed
  Presence presence = Presence::unknown;
};

// Half a unit of the last digit that a number's field shows, trimmed
// ("0.1234E+06": 50; "12.5": 0.05), or `whole` for one without a point.
double half_unit(std::string_view t, double whole) {
  const std::size_t e = t.find('E');
  const std::size_t point = t.find('.');
  if (e != std::string_view::npos) {
    const int exponent = std::atoi(std::string(t.substr(e + 1)).c_str());
    return 0.5 * std::pow(10.0, exponent - static_cast<int>(e - point - 1));
  }
  if (point != std::string_view::npos)
    return 0.5 * std::pow(10.0, -static_cast<int>(t.size() - point - 1));
  return whole;
}

Presence presence_of(std::string_view raw, const std::optional<double>& value) {
  const std::string_view t = trim(raw);
  if (!value) {
    if (t.empty() || t.front() == '+') return Presence::missing;  // an infinity
    if (t.front() == '*') return Presence::unknown;
    return Presence::present;  // minus infinity, or not a number (never above a value)
  }
  const double half = half_unit(t, 0.5);
  if (*value + half <= XMISS) return Presence::present;
  if (*value - half > XMISS) return Presence::missing;
  return Presence::unknown;
}

// The same value as two fields of the program show it, of any widths:
// equal numbers, or the same filler (as many characters as the field has).
bool same_value(std::string_view a, std::string_view b) {
  const std::optional<double> x = number(a), y = number(b);
  if (x && y) return *x == *y;
  const std::string_view s = trim(a), t = trim(b);
  return !x && !y && !s.empty() && !t.empty() && s.front() == t.front();
}

// A value of a forecast record (F10.2) is the value a trace line shows with
// four digits (G10.4), to within both fields' rounding.
bool close_value(std::string_view f10_2, const Year& y) {
  const std::optional<double> f = number(f10_2);
  if (!f || !y.value) return true;  // a filler: nothing to compare
  const double g = *y.value;
  const double half = 0.005 + half_unit(y.raw, 0.0);
  return std::fabs(*f - g) <= half * (1 + 1e-9) + 1e-9 * std::fabs(g);
}

// The integer an Iw edit writes for `value`: its digits, or asterisks when
// they do not fit.
std::string integer_text(long long value, std::size_t width) {
  const std::string s = std::to_string(value);
  return s.size() <= width ? s : std::string(width, '*');
}

// The settings of the run, the same in every station's group.
template <typename T>
struct Setting {
  std::optional<T> value;
  std::size_t line = 0;  // where it was first seen
};

class Reader {
 public:
  Reader(const ReadBytes& read, Sink& sink, std::size_t buffer)
      : lines_(read, buffer), sink_(sink) {}

  std::optional<Problem> run() {
    try {
      if (!advance()) return Problem{0, "empty file"};
      while (!at_end_) station();
      end_of_file();
      return std::nullopt;
    } catch (const BadLine& bad) {
      return Problem{bad.line == FILE_AS_A_WHOLE ? 0 : bad.line ? bad.line : number_, message(bad)};
    } catch (const EndOfFile& end) {
      return Problem{number_, "the file ends inside the results of " + who() + ": " + end.due +
                                  " is due (a truncated file, or a run that stopped on an error)"};
    }
  }

 private:
  const OutputLines& L = output_lines();

  // The file ends where a line is due.
  struct EndOfFile {
    std::string due;
  };

  // -------------------------------------------------------------------------
  // Lines

  // Takes the next line as the current one; false at the end of the file.
  bool advance() {
    if (at_end_) return false;
    if (!lines_.next(current_)) {
      at_end_ = true;
      current_.clear();
      return false;
    }
    number_ = lines_.number();
    // What a file that does not begin with a station's header record is.
    if (number_ == 1 && (lines_.too_long() || !L.header_copy.matches(current_)))
      throw BadLine{not_an_output_file(lines_.head()), FILE_AS_A_WHOLE, true};
    if (lines_.too_long())
      throw BadLine{"line is longer than " + std::to_string(MAX_LINE) +
                    " characters: not a forecast output file"};
    if (!lines_.terminated()) throw BadLine{"the last line has no line end: the file is truncated"};
    return true;
  }

  bool next_is(const RecordShape& shape) const { return !at_end_ && shape.matches(current_); }

  // Takes the current line as `shape` with `n` data items; `due` says what
  // is due here, for the message when it is something else. The line taken
  // stays valid until the next take.
  std::string_view take(const RecordShape& shape, const std::string& due,
                        std::size_t n = SIZE_MAX) {
    if (n == SIZE_MAX) n = shape.items();
    if (at_end_) throw EndOfFile{due};
    if (!shape.matches(current_, n)) {
      std::string found = L.describe(current_);
      if (found == shape.name()) found = "a line of that kind cut short or of another length";
      throw BadLine{due + " is due here, but the line is " + found};
    }
    taken_.swap(current_);
    taken_number_ = number_;
    advance();
    return taken_;
  }

  // An integer of the line just taken.
  long long integer(const RecordShape& shape, std::size_t k, std::string_view what) {
    const Field f = integer_field(shape.raw(taken_, k), what);
    if (!f.present())
      throw BadLine{shape.name() + ": " + std::string(what) + " overflows its field",
                    taken_number_};
    return static_cast<long long>(f.value);
  }

  // Data item k of the line just taken must show `expected` as its edit
  // writes it.
  void expect(const RecordShape& shape, std::size_t k, long long expected, std::string_view what) {
    const std::string_view raw = shape.raw(taken_, k);
    const std::string want = integer_text(expected, raw.size());
    if (trim(raw) != want)
      throw BadLine{shape.name() + " shows " + std::string(what) + " " + std::string(trim(raw)) +
                        " where " + want + " is due",
                    taken_number_};
  }

  std::string message(const BadLine& bad) const {
    if (!in_station_ || bad.whole) return bad.message;
    return who() + ": " + bad.message;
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

  template <typename T>
  void same_in_run(Setting<T>& setting, const T& value, const std::string& what) {
    if (!setting.value) {
      setting.value = value;
      setting.line = taken_number_;
      return;
    }
    if (*setting.value != value)
      throw BadLine{what + " differs from that of the stations before (line " +
                        std::to_string(setting.line) + "): not one run's file",
                    taken_number_};
  }

  // -------------------------------------------------------------------------
  // A station's group

  void station() {
    st_ = Station{};
    st_.seq = ++stations_;
    in_station_ = false;
    years_.clear();
    iyfst_ = iylst_ = LLONG_MIN;
    const std::string_view header = take(L.header_copy, "a station header record");
    read_header(header);
    in_station_ = true;

    const std::string_view date = take(L.date_is, "the DATE IS record");
    date_ = text_field(L.date_is.raw(date, 0));
    same_in_run(run_date_, date_, "its DATE IS record");

    series_lines();
    if (at_end_ || next_is(L.header_copy)) return skipped();
    if (!next_is(L.start))
      take(L.start,
           "the START record (or, for a station the last-year test skips, the next "
           "station's header record)");
    forecast_station();
    if (!at_end_ && !next_is(L.header_copy))
      take(L.header_copy,
           "the next station's header record (the results of " + who() + " are complete)");
  }

  void read_header(std::string_view line) {
    const RecordShape& h = L.header_copy;
    st_.number = integer_field(h.raw(line, 0), "station number");
    st_.file_first_year = integer_field(h.raw(line, 1), "first year");
    st_.file_last_year = integer_field(h.raw(line, 2), "last year");
    st_.header[0] = real_field(h.raw(line, 3), "header real");
    st_.header[1] = real_field(h.raw(line, 4), "header real");
    st_.header[2] = real_field(h.raw(line, 5), "header real");
    st_.name = text_field(h.raw(line, 6));
    header_number_ = st_.number;
    header_name_ = std::string(h.raw(line, 6));
  }

  // The series lines: every data year's value, then the years after the
  // data up to the last year needed, filled.
  void series_lines() {
    long long k = 0;
    while (next_is(L.first_loop)) {
      take(L.first_loop, "");
      expect(L.first_loop, 0, ++k, "IYR");
      station_years(L.first_loop);
      if (k > MAX_YEARS) throw BadLine{"more than " + std::to_string(MAX_YEARS) + " data years"};
      Year y;
      y.raw = std::string(trim(L.first_loop.raw(taken_, 3)));
      y.value = number(y.raw);
      y.presence = presence_of(y.raw, y.value);
      years_.push_back(std::move(y));
    }
    const long long n = k;
    if (n > 0 && iylst_ - iyfst_ + 1 != n)
      throw BadLine{"the \"1ST LOOP\" trace lines show " + std::to_string(n) +
                        " data years, not IYLST - IYFST + 1 = " +
                        std::to_string(iylst_ - iyfst_ + 1) + " (lines are missing or repeated)",
                    taken_number_};
    take(L.mask_line, n > 0 ? "the \"1ST LOOP\" trace line of data year " +
                                  std::to_string(iyfst_ + n) + ", or the \"SET UP DATA MASK\" line"
                            : "the \"1ST LOOP\" trace lines");
    take(L.calling_getmsk, L.calling_getmsk.name());
    long long m = 0;
    while (next_is(L.second_loop)) {
      take(L.second_loop, "");
      expect(L.second_loop, 0, std::max(n, 0LL) + ++m, "IYR");
      station_years(L.second_loop);
      if (trim(L.second_loop.raw(taken_, 3)) != FILL_G)
        throw BadLine{"the \"2ND LOOP\" trace line shows " +
                          std::string(trim(L.second_loop.raw(taken_, 3))) +
                          ", not the fill value of the years after the data",
                      taken_number_};
      if (m > MAX_YEARS) throw BadLine{"more than " + std::to_string(MAX_YEARS) + " years"};
    }
    // The last year needed, ILAST + NYWOLB - 1, is the same for every
    // station of the run: the data reach it, or the filled years do.
    if (iyfst_ != LLONG_MIN && n + m > 0)
      same_in_run(run_nlast_, iyfst_ + n + m - 1, "the last year needed (ILAST + NYWOLB - 1)");
    series_reach_last_ = n > 0 && m == 0;
  }

  // IYFST and IYLST of a series line: the same on every line.
  void station_years(const RecordShape& shape) {
    if (iyfst_ == LLONG_MIN) {
      iyfst_ = integer(shape, 1, "IYFST");
      iylst_ = integer(shape, 2, "IYLST");
    }
    expect(shape, 1, iyfst_, "IYFST");
    expect(shape, 2, iylst_, "IYLST");
  }

  Year* year(long long y) {
    if (iyfst_ == LLONG_MIN || y < iyfst_ || y - iyfst_ >= static_cast<long long>(years_.size()))
      return nullptr;
    return &years_[static_cast<std::size_t>(y - iyfst_)];
  }
  Presence presence(long long y) {
    const Year* p = year(y);
    return p ? p->presence : Presence::missing;
  }

  // A station without a START record: the last-year test skipped it, so its
  // data end before IFIRST - 1. The run's IFIRST may come only with a later
  // station; until then the station waits.
  void skipped() {
    sink_.station(st_);
    const Waiting w{who(), number_, iylst_, series_reach_last_};
    if (run_ifirst_.value) return check_skipped(w);
    waiting_.push_back(w);
  }

  struct Waiting {
    std::string who;
    std::size_t line;  // where its START record would be
    long long iylst;
    bool reaches_last;  // its data reach the last year needed
  };

  void check_skipped(const Waiting& w) const {
    const long long before = *run_ifirst_.value - 1;
    if (w.iylst == LLONG_MIN || w.iylst < before) return;
    throw BadLine{w.who + " has no START record, though its data reach " + std::to_string(w.iylst) +
                      ", not before IFIRST - 1 = " + std::to_string(before) +
                      ": its results are missing",
                  w.line, true};
  }

  // No station of the file reached its forecast, so the run's IFIRST is not
  // known. A station whose data end before the last year needed may have
  // been skipped by the last-year test; one whose data reach that year is
  // skipped only in a run without a forecast origin at all, so there its
  // results are taken to be missing. (A file cut after the series lines of
  // a station of the first kind cannot be told from a run that skipped it,
  // as a file cut between two stations cannot be told from a shorter run.)
  void end_of_file() {
    for (const Waiting& w : waiting_) {
      if (!w.reaches_last) continue;
      throw BadLine{w.who + " has no START record, though its data reach the last year needed, " +
                        std::to_string(w.iylst) +
                        ", and no station of the file reached its forecast: its results are "
                        "missing (a truncated file, or a run that stopped on an error)",
                    w.line, true};
    }
  }

  // -------------------------------------------------------------------------
  // A forecast station

  void forecast_station() {
    start_record();
    take(L.calling_stats, L.calling_stats.name());
    series_count_ = statistics(iyfst_, iylst_, StatsKind::series, 0);
    for (int period = 1; period < groups_; ++period) {
      take(L.sub_period, "the \"WOLB2: K1=\" trace line of statistics sub-period " +
                             std::to_string(period) + " (START announces " +
                             std::to_string(groups_) + " statistics groups)");
      const long long k1 = integer(L.sub_period, 0, "K1"), k2 = integer(L.sub_period, 1, "K2");
      if (k1 < iyfst_ || k2 > iylst_)
        throw BadLine{"sub-period " + std::to_string(k1) + " to " + std::to_string(k2) +
                          " lies outside the station's years",
                      taken_number_};
      statistics(k1, k2, StatsKind::period, period);
    }
    if (!next_is(L.calling_regres) && next_is(L.sub_period))
      throw BadLine{"more statistics sub-periods than START announces (" +
                    std::to_string(groups_ - 1) + ")"};
    take(L.calling_regres, L.calling_regres.name());
    take(L.regres_called, L.regres_called.name());
    engine();
  }

  void start_record() {
    const RecordShape& s = L.start;
    const std::string_view line = take(s, "the START record");
    Station& st = st_;
    const Field number = integer_field(s.raw(line, 0), "station number");
    if (header_number_.present()) {
      expect(s, 0, static_cast<long long>(header_number_.value), "the station number");
    } else {
      st.number = number;
    }
    if (s.raw(line, 1) != header_name_)
      throw BadLine{"the START record names the station \"" + text_field(s.raw(line, 1)) +
                        "\", its header record \"" + st.name + "\"",
                    taken_number_};
    st.month = integer_field(s.raw(line, 2), "MONTH");
    st.ivar = integer_field(s.raw(line, 3), "IVAR");
    const Field h0 = real_field(s.raw(line, 4), "header real"),
                h1 = real_field(s.raw(line, 5), "header real"),
                h2 = real_field(s.raw(line, 6), "header real");
    if (st.header[0].text.empty() && st.header[1].text.empty() && st.header[2].text.empty())
      st.header[0] = h0, st.header[1] = h1, st.header[2] = h2;
    st.first_year = integer_field(s.raw(line, 7), "first year");
    st.last_year = integer_field(s.raw(line, 8), "last year");
    st.years = integer_field(s.raw(line, 9), "number of years");
    st.date = text_field(s.raw(line, 10));
    st.nywolb = integer_field(s.raw(line, 11), "NYWOLB");
    st.nfreq = integer_field(s.raw(line, 12), "NFREQ");
    st.groups = integer_field(s.raw(line, 13), "number of statistics groups");
    expect(s, 14, 0, "the digit 0");
    st.i343 = integer_field(s.raw(line, 15), "I343");
    st.model = text_field(s.raw(line, 16));
    st.forecast = true;

    if (iyfst_ == LLONG_MIN)
      throw BadLine{"the station has no series trace lines to tell its years", taken_number_};
    expect(s, 7, iyfst_, "IYFST");
    expect(s, 8, iylst_, "IYLST");
    expect(s, 9, iylst_ - iyfst_ + 1, "the number of data years");
    if (s.raw(line, 10) != date_.substr(0, 6))
      throw BadLine{"the START record's date " + st.date + " is not that of the DATE IS record",
                    taken_number_};
    same_in_run(run_start_,
                std::string(s.raw(line, 2)) + std::string(s.raw(line, 3)) +
                    std::string(s.raw(line, 11)) + std::string(s.raw(line, 12)) +
                    std::string(s.raw(line, 13)) + std::string(s.raw(line, 15)) +
                    std::string(s.raw(line, 16)),
                "its START record's MONTH, IVAR, NYWOLB, NFREQ, statistics groups, I343 or MODEL");
    if (!st.nywolb.present() || !st.nfreq.present() || !st.groups.present())
      throw BadLine{"the START record's NYWOLB, NFREQ or statistics groups overflow their fields",
                    taken_number_};
    nywolb_ = static_cast<long long>(st.nywolb.value);
    nfreq_ = static_cast<long long>(st.nfreq.value);
    groups_ = static_cast<int>(st.groups.value);
    if (nfreq_ < 1 || nfreq_ > 30 || groups_ < 1 || groups_ > 6)
      throw BadLine{"the START record's NFREQ or statistics groups are out of range",
                    taken_number_};
    i343_ = st.i343.present() ? std::optional<bool>(st.i343.value != 0) : std::nullopt;
    sink_.station(st);
  }

  // The statistics of the span k1 .. k2: three percentiles of the present
  // values, each from a copy of them, then the STATS record. Returns the
  // count of present values.
  long long statistics(long long k1, long long k2, StatsKind kind, int period) {
    const std::string span = std::to_string(k1) + " to " + std::to_string(k2);
    take(L.stats_called, "the statistics of " + span + " (\"STATS SUBROUTINE CALLED\")");
    take(L.calling_prcntl, L.calling_prcntl.name());
    const long long n = percentile(k1, k2, span, "the median");
    if (!i343_) i343_ = next_is(L.calling_prcntl);
    if (*i343_) take(L.calling_prcntl, L.calling_prcntl.name() + " (I343 is not 0)");
    for (const char* which : {"the lower class limit", "the upper class limit"}) {
      if (percentile(k1, k2, span, which) != n)
        throw BadLine{"the copies of the values of " + span + " differ in length", taken_number_};
    }
    const RecordShape& s = L.stats;
    const std::string_view line = take(s, "the STATS record of " + span);
    expect(s, 0, k1, "the first year");
    expect(s, 1, k2, "the last year");
    expect(s, 2, n, "the count");
    Statistics r;
    r.kind = kind;
    r.period = period;
    r.first_year = integer_field(s.raw(line, 0), "first year");
    r.last_year = integer_field(s.raw(line, 1), "last year");
    r.count = integer_field(s.raw(line, 2), "count");
    five_statistics(s, line, 3, {&r.mean, &r.sd, &r.median, &r.lower, &r.upper});
    last_stats_ = r;
    take(L.work_line, L.work_line.name());
    sink_.statistics(st_, r);
    return n;
  }

  // The mean, standard deviation, median and class limits of a record,
  // from data item `first` on.
  static void five_statistics(const RecordShape& shape, std::string_view line, std::size_t first,
                              std::initializer_list<Field*> fields) {
    static const char* const what[] = {"mean", "standard deviation", "median", "lower class limit",
                                       "upper class limit"};
    std::size_t k = 0;
    for (Field* f : fields) *f = real_field(shape.raw(line, first + k), what[k]), ++k;
  }

  static Field year_field(long long year) {
    Field f;
    f.text = std::to_string(year);
    f.value = static_cast<double>(year);
    return f;
  }

  // One percentile: the copy of the present values of k1 .. k2, in year
  // order, each the value its "1ST LOOP" line shows.
  long long percentile(long long k1, long long k2, const std::string& span, const char* which) {
    take(L.prcntl_called, "the percentile for " + std::string(which) + " of " + span +
                              " (\"PRCNTL SUBROUTINE CALLED\")");
    take(L.calling_trnsfr, L.calling_trnsfr.name());
    take(L.trnsfr_called, L.trnsfr_called.name());
    long long n = 0, y = k1;
    while (next_is(L.trnsfr_kept)) {
      take(L.trnsfr_kept, "");
      expect(L.trnsfr_kept, 0, ++n, "NUM");
      const std::string_view value = L.trnsfr_kept.raw(taken_, 1);
      // The year this value is the value of.
      for (;; ++y) {
        if (y > k2)
          throw BadLine{"the copy of the values of " + span + " holds more values than the " +
                            "years present",
                        taken_number_};
        Year* p = year(y);
        if (p == nullptr || p->presence == Presence::missing) continue;
        if (same_value(value, p->raw)) break;
        if (p->presence == Presence::unknown) continue;
        throw BadLine{"the copy of the values of " + span + " shows " + std::string(trim(value)) +
                          " where the value of " + std::to_string(y) + " (" + p->raw + ") is due",
                      taken_number_};
      }
      ++y;
    }
    for (; y <= k2; ++y) {
      if (presence(y) == Presence::present) {
        if (at_end_)
          throw EndOfFile{"the value of " + std::to_string(y) + " in the copy of " + span};
        throw BadLine{"the copy of the values of " + span + " ends before the value of " +
                      std::to_string(y) + " (" + year(y)->raw + ") "};
      }
    }
    take(L.trnsfr_count, "the end of the copy of the values of " + span);
    expect(L.trnsfr_count, 0, n, "NUM");
    take(L.calling_qrsort, L.calling_qrsort.name());
    return n;
  }

  // -------------------------------------------------------------------------
  // The forecast engine's output

  void engine() {
    const RecordShape& t = L.regres_settings;
    take(t, L.regres_settings.name());
    const long long ifirst = integer(t, 0, "IFIRST"), ilast = integer(t, 1, "ILAST");
    expect(t, 2, nywolb_, "NYWOLB");
    const long long ntrend = integer(t, 3, "NTREND");
    if (ntrend != 0 && ntrend != 1 && ntrend != 3)
      throw BadLine{"REGRES trace line: NTREND is not 0, 1 or 3", taken_number_};
    expect(t, 4, iyfst_, "NFIRST");
    const long long nlast = ilast + nywolb_ - 1;
    expect(t, 5, nlast, "NLAST");
    const long long ndata = nlast - iyfst_ + 1;
    expect(t, 6, ndata, "NDATA");
    npred_ = 2 * nfreq_ + 1 + ntrend;
    expect(t, 7, npred_, "NPRED");
    expect(t, 8, nlast - ifirst + 3, "IYF");
    same_in_run(run_ifirst_, ifirst, "its IFIRST");
    same_in_run(run_ilast_, ilast, "its ILAST");
    same_in_run(run_ntrend_, ntrend, "its NTREND");
    same_in_run(run_nlast_, nlast, "its NLAST");
    for (const Waiting& w : waiting_) check_skipped(w);
    waiting_.clear();
    if (iylst_ < ifirst - 1)
      throw BadLine{"the station reached its forecast, though its data end in " +
                        std::to_string(iylst_) +
                        ", before IFIRST - 1 = " + std::to_string(ifirst - 1),
                    taken_number_};
    ifirst_ = ifirst;
    ilast_ = ilast;
    ntrend_ = ntrend;
    nlast_ = nlast;
    // Beyond the array limit the run stops here.
    if (ndata > MAXDAT)
      throw BadLine{"its series spans NDATA = " + std::to_string(ndata) +
                        " years, more than 200: a run that stopped there on the array limit",
                    taken_number_};

    take(L.transform_data, L.transform_data.name());
    take(L.trnsfr_called, L.trnsfr_called.name());
    for (long long i = 1; i <= ndata; ++i) {
      take(L.trnsfr_slot, "the \"TRNSFR: I=\" trace line of slot " + std::to_string(i) + " of " +
                              std::to_string(ndata));
      expect(L.trnsfr_slot, 0, i, "I");
    }
    take(L.trnsfr_count, L.trnsfr_count.name());
    expect(L.trnsfr_count, 0, ndata, "NUM");
    frequencies();

    // The five-year predictor is dropped when too few years are present
    // for it: then the predictand line does not come, and NPRED is one less.
    if (ntrend_ == 1 && next_is(L.trnsfr_called)) {
      --npred_;
    } else {
      take(L.set_up_x, L.set_up_x.name());
    }
    take(L.trnsfr_called, L.trnsfr_called.name());
    long long c = 0;
    std::string first;
    while (next_is(L.trnsfr_kept)) {
      take(L.trnsfr_kept, "");
      expect(L.trnsfr_kept, 0, ++c, "NUM");
      if (c == 1) first = std::string(L.trnsfr_kept.raw(taken_, 1));
    }
    take(L.trnsfr_count, "the end of the predictand's values");
    expect(L.trnsfr_count, 0, c, "NUM");
    if (c != series_count_)
      throw BadLine{"the predictand holds " + std::to_string(c) + " values, the series " +
                        std::to_string(series_count_) +
                        " present years (lines are missing or "
                        "repeated)",
                    taken_number_};
    take(L.predictand, L.predictand.name());
    expect(L.predictand, 0, npred_ + 1, "NPRED+1");
    predictand_ = std::string(L.predictand.raw(taken_, 1));
    if (c > 0 && predictand_ != first)
      throw BadLine{"the \"(NPRED+1)=\" line does not show the predictand's first value",
                    taken_number_};
    expect(L.predictand, 2, c, "NUM");
    take(L.frequency_predictors, L.frequency_predictors.name());
    take(L.call_phspc, L.call_phspc.name());
    for (long long f = 1; f <= nfreq_; ++f) frequency_lines(f);
    take(L.origins, L.origins.name());
    expect(L.origins, 0, ifirst_ - 1, "IFIRST-1");
    expect(L.origins, 1, ilast_ - 1, "ILAST-1");
    origins();
  }

  void frequencies() {
    const long long records = (nfreq_ + 14) / 15;
    std::string all;
    freqs_.clear();
    for (long long r = 0; r < records; ++r) {
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(15, nfreq_ - 15 * r));
      const std::string_view line =
          take(L.freqs,
               "FREQS record " + std::to_string(r + 1) + " of " + std::to_string(records) +
                   " (NFREQ = " + std::to_string(nfreq_) + ")",
               n);
      for (std::size_t k = 0; k < n; ++k)
        freqs_.push_back(real_field(L.freqs.raw(line, k), "frequency"));
      all.append(line);
    }
    same_in_run(run_freqs_, all, "its FREQS records");
  }

  // The lines of frequency f: one per year before IFIRST, counting the
  // present years, which tells the presence of every one of them.
  void frequency_lines(long long f) {
    const std::string of = " of frequency " + std::to_string(f);
    take(L.frequency, "the \"IFREQ=\" trace line" + of);
    expect(L.frequency, 0, f, "IFREQ");
    expect(L.frequency, 1, nfreq_, "NFREQ");
    expect(L.frequency, 2, 0, "NUM");
    expect(L.frequency, 3, 2 * f, "IFQ");
    take(L.year_as_index, L.year_as_index.name());
    take(L.non_forecast_years, L.non_forecast_years.name());
    expect(L.non_forecast_years, 0, iyfst_, "NFIRST");
    expect(L.non_forecast_years, 1, ifirst_ - 1, "IFIRST-1");
    long long num = 0;
    for (long long y = iyfst_; y <= ifirst_ - 1; ++y) {
      take(L.frequency_year, "the \"IYEAR=\" trace line of " + std::to_string(y) + of);
      expect(L.frequency_year, 0, y, "IYEAR");
      const long long shown = integer(L.frequency_year, 1, "NUM");
      const bool present = shown == num + 1;
      if (!present && shown != num)
        throw BadLine{"the \"IYEAR=\" trace line of " + std::to_string(y) + " counts " +
                          std::to_string(shown) + " present years after " + std::to_string(num),
                      taken_number_};
      Year* p = year(y);
      const Presence now = present ? Presence::present : Presence::missing;
      if (p == nullptr ? present : (p->presence != Presence::unknown && p->presence != now))
        throw BadLine{"the \"IYEAR=\" trace line counts " + std::to_string(y) + " as " +
                          (present ? "present" : "missing") +
                          ", its \"1ST LOOP\" line shows otherwise",
                      taken_number_};
      if (p) p->presence = now;
      num = shown;
      expect(L.frequency_year, 2, 2 * f, "IFQ");
    }
    take(L.nomiss, L.nomiss.name() + of);
    expect(L.nomiss, 0, num - 1, "NOMISS");
    take(L.forecast_years, L.forecast_years.name() + of);
    expect(L.forecast_years, 0, ifirst_, "IFIRST");
    expect(L.forecast_years, 1, nlast_, "NLAST");
  }

  // The present years among IYFST .. y.
  long long present_up_to(long long y) {
    long long n = 0;
    for (long long x = iyfst_; x <= y; ++x) n += presence(x) == Presence::present;
    return n;
  }

  // Every present year from IFIRST - 1 to ILAST - 1 is an origin, in order;
  // the k-th counts the present years before IFIRST - 1 and k more.
  void origins() {
    const long long before = present_up_to(ifirst_ - 2);  // every year before is known
    long long k = 0, last = ifirst_ - 2;
    for (;;) {
      const long long due = next_due(last);
      if (!next_is(L.origin)) {
        if (due != LLONG_MIN)
          take(L.origin, "the \"MLAST=\" trace line of forecast origin " + std::to_string(due) +
                             " (its year is present)");
        break;
      }
      take(L.origin, "");
      const long long mlast = integer(L.origin, 0, "MLAST");
      if (mlast <= last || mlast > ilast_ - 1 || presence(mlast) == Presence::missing ||
          (due != LLONG_MIN && mlast > due))
        throw BadLine{"forecast origin " + std::to_string(mlast) + " follows " +
                          (k ? "origin " + std::to_string(last) : std::string("no origin")) +
                          (due != LLONG_MIN
                               ? "; origin " + std::to_string(due) + " is due (its year is present)"
                               : std::string(": its year is not a present year "
                                             "among the origins due")),
                      taken_number_};
      for (long long y = last + 1; y < mlast; ++y)
        if (Year* p = year(y)) p->presence = Presence::missing;
      if (Year* p = year(mlast)) p->presence = Presence::present;
      ++k;
      origin(mlast, before + k);
      last = mlast;
    }
    last_origin_ = last;
    origins_seen_ = k;
    after_last_origin(before + k);
  }

  // The first year after `last` up to ILAST - 1 known to be present, if any.
  long long next_due(long long last) {
    for (long long y = last + 1; y <= ilast_ - 1; ++y)
      if (presence(y) == Presence::present) return y;
    return LLONG_MIN;
  }

  // No origin is due after the last one: a year that may be present there
  // is counted against the present years of the series.
  void after_last_origin(long long counted) {
    long long unknown_before = 0, present_after = 0, unknown_after = 0;
    for (long long y = last_origin_ + 1; y <= iylst_; ++y) {
      const Presence p = presence(y);
      if (y <= ilast_ - 1)
        unknown_before += p == Presence::unknown;
      else
        present_after += p == Presence::present, unknown_after += p == Presence::unknown;
    }
    if (unknown_before > 0 && series_count_ - counted > present_after + unknown_after)
      throw BadLine{"a forecast origin after " + std::to_string(last_origin_) +
                    " is due: the series has more present years than its origins and the years "
                    "after them show"};
  }

  void origin(long long mlast, long long nomiss) {
    const std::string of = " of forecast origin " + std::to_string(mlast);
    expect(L.origin, 1, iyfst_, "NFIRST");
    expect(L.origin, 2, mlast - iyfst_ + 1, "MDATA");
    expect(L.origin, 3, nomiss, "NOMISS");
    take(L.column_statistics, L.column_statistics.name() + of);
    expect(L.column_statistics, 0, npred_ + 1, "NPRED+1");
    for (long long c = 2; c <= npred_ + 1; ++c) {
      take(L.column, "the \"IPRED=\" trace line of column " + std::to_string(c) + of);
      expect(L.column, 0, c, "IPRED");
    }
    take(L.regression, L.regression.name() + of);
    if (L.regression.raw(taken_, 0) != predictand_)
      throw BadLine{"the \"PERFORM REGRESSION\" line does not show the predictand's first value",
                    taken_number_};
    expect(L.regression, 1, nomiss, "NOMISS");
    expect(L.regression, 2, npred_, "NPRED");
    expect(L.regression, 3, MAXDAT, "MAXDAT");
    take(L.call_stats, L.call_stats.name() + of);
    expect(L.call_stats, 0, iyfst_, "NFIRST");
    expect(L.call_stats, 1, mlast, "MLAST");
    expect(L.call_stats, 2, nlast_ - ifirst_ + 3, "IYF");
    const long long num = statistics(iyfst_, mlast, StatsKind::origin, 0);
    if (num != nomiss)
      throw BadLine{"the statistics up to " + std::to_string(mlast) + " count " +
                        std::to_string(num) + " years, the fit " + std::to_string(nomiss),
                    taken_number_};
    const Statistics stats = last_stats_;
    take(L.write_regression, L.write_regression.name() + of);

    const RecordShape& g = L.regre;
    const std::string_view line = take(g, "the REGRE record" + of);
    expect(g, 0, iyfst_, "the first year");
    expect(g, 1, mlast, "the origin");
    expect(g, 2, nomiss, "the count");
    Regression r;
    r.first_year = integer_field(g.raw(line, 0), "first year");
    r.origin = integer_field(g.raw(line, 1), "origin");
    r.count = integer_field(g.raw(line, 2), "count");
    r.mean_transformed = real_field(g.raw(line, 3), "mean (transformed)");
    r.sd_transformed = real_field(g.raw(line, 4), "standard deviation (transformed)");
    for (std::size_t k : {5, 6})
      if (number(g.raw(line, k)) != 0.0)
        throw BadLine{"the REGRE record's fit statistic is not 0.000", taken_number_};
    five_statistics(g, line, 7, {&r.mean, &r.sd, &r.median, &r.lower, &r.upper});
    const Field* mine[] = {&r.mean, &r.sd, &r.median, &r.lower, &r.upper};
    const Field* theirs[] = {&stats.mean, &stats.sd, &stats.median, &stats.lower, &stats.upper};
    for (int i = 0; i < 5; ++i)
      if (mine[i]->present() && theirs[i]->present() && mine[i]->value != theirs[i]->value)
        throw BadLine{"the REGRE record's statistics are not those of the STATS record before it",
                      taken_number_};
    sink_.regression(st_, r);

    coefficients(mlast);
    forecast_lines(mlast);
  }

  void coefficients(long long mlast) {
    const long long values = npred_ - 1;
    const long long records = std::max(1LL, (values + 8) / 9);
    std::vector<Field> coefs;
    for (long long rec = 0; rec < records; ++rec) {
      const std::size_t n = static_cast<std::size_t>(std::min<long long>(9, values - 9 * rec));
      const std::string_view line =
          take(L.coefs,
               "COEFS record " + std::to_string(rec + 1) + " of " + std::to_string(records) +
                   " of forecast origin " + std::to_string(mlast) + " (" + std::to_string(values) +
                   " values)",
               n);
      for (std::size_t k = 0; k < n; ++k)
        coefs.push_back(real_field(L.coefs.raw(line, k), "coefficient"));
    }
    const Field origin = year_field(mlast);
    const long long periodic = 2 * nfreq_ + 1;
    for (long long i = 0; i < values; ++i) {
      Coefficient c;
      c.origin = origin;
      c.ipred = static_cast<int>(i + 2);
      c.value = coefs[static_cast<std::size_t>(i)];
      if (c.ipred <= periodic) {
        c.freq_index = c.ipred / 2;
        c.predictor = c.ipred % 2 == 0 ? "cos" : "sin";
        c.frequency = freqs_[static_cast<std::size_t>(c.freq_index - 1)];
      } else {
        static const char* const lags[] = {"ref_lag15", "ref_lag10", "ref_lag5"};
        const long long t = c.ipred - periodic;
        c.predictor = ntrend_ == 1 ? "five_year_mean" : lags[t - 1];
      }
      sink_.coefficient(st_, c);
    }
  }

  void forecast_lines(long long mlast) {
    const std::string of = " of forecast origin " + std::to_string(mlast);
    take(L.forecasts, L.forecasts.name() + of);
    expect(L.forecasts, 0, mlast + 1, "MLAST+1");
    expect(L.forecasts, 1, mlast + nywolb_, "MLAST+NYWOLB");
    const Field origin = year_field(mlast);
    for (long long lead = 1; lead <= nywolb_; ++lead) {
      const long long y = mlast + lead;
      const std::string at = " of " + std::to_string(y) + of;
      take(L.forecast_year, "the \"IYEAR= IFIRST=\" trace line" + at);
      expect(L.forecast_year, 0, y, "IYEAR");
      expect(L.forecast_year, 1, ifirst_, "IFIRST");
      expect(L.forecast_year, 2, y - ifirst_ + 2, "IYR");
      take(L.predictors, L.predictors.name() + at);
      expect(L.predictors, 0, npred_, "NPRED");
      for (long long p = 2; p <= npred_; ++p) {
        take(L.predictor_term,
             "the \"IPRED= WORK(IPRED,1)=\" trace line of predictor " + std::to_string(p) + at);
        expect(L.predictor_term, 0, p, "IPRED");
      }
      const RecordShape& w = L.wolbs;
      const std::string_view line = take(w, "the WOLBS record" + at);
      expect(w, 0, y, "the year");
      expect(w, 1, lead, "the lead time");
      Forecast f;
      f.origin = origin;
      f.year = integer_field(w.raw(line, 0), "year");
      f.lead = integer_field(w.raw(line, 1), "lead time");
      f.observed_at_origin = value_field(w.raw(line, 2), "observed at the origin");
      f.forecast = value_field(w.raw(line, 3), "forecast");
      f.observed = value_field(w.raw(line, 4), "observed");
      observed(w.raw(line, 2), mlast, "the origin's observed value");
      observed(w.raw(line, 4), y, "the observed value");
      sink_.forecast(st_, f);
    }
  }

  // An observed value of a WOLBS record is the year's value in the series
  // lines (the fill value after the data), and tells whether the year is
  // present.
  void observed(std::string_view raw, long long y, const char* what) {
    Year* p = year(y);
    if (p == nullptr) {
      if (y > iylst_ && trim(raw) == FILL_F) return;
      throw BadLine{"the WOLBS record's " + std::string(what) + " " + std::string(trim(raw)) +
                        " is not the fill value of " + std::to_string(y) +
                        ", a year after the station's data",
                    taken_number_};
    }
    if (!close_value(raw, *p))
      throw BadLine{"the WOLBS record's " + std::string(what) + " " + std::string(trim(raw)) +
                        " is not the value of " + std::to_string(y) + " (" + p->raw +
                        ") in the station's series",
                    taken_number_};
    if (p->presence == Presence::unknown) {
      if (const std::optional<double> v = number(raw))
        p->presence = *v > XMISS ? Presence::missing : Presence::present;
    }
  }

  // -------------------------------------------------------------------------

  LineReader lines_;
  Sink& sink_;
  std::string current_, taken_;
  std::size_t number_ = 0, taken_number_ = 0;
  bool at_end_ = false;

  // The run.
  long stations_ = 0;
  Setting<std::string> run_date_, run_start_, run_freqs_;
  Setting<long long> run_nlast_, run_ifirst_, run_ilast_, run_ntrend_;
  std::vector<Waiting> waiting_;

  // The station being read.
  Station st_;
  bool in_station_ = false;
  Field header_number_;
  std::string header_name_, date_;
  long long iyfst_ = LLONG_MIN, iylst_ = LLONG_MIN;
  bool series_reach_last_ = false;
  std::vector<Year> years_;
  long long nywolb_ = 0, nfreq_ = 0, npred_ = 0, ntrend_ = 0, ifirst_ = 0, ilast_ = 0, nlast_ = 0;
  int groups_ = 1;
  std::optional<bool> i343_;
  long long series_count_ = 0, last_origin_ = 0, origins_seen_ = 0;
  std::vector<Field> freqs_;
  std::string predictand_;
  Statistics last_stats_;
};

}  // namespace

std::optional<Problem> read_output_file(const ReadBytes& read, Sink& sink, std::size_t buffer) {
  return Reader(read, sink, buffer).run();
}

std::optional<Problem> read_output_file(std::istream& in, Sink& sink) {
  std::streambuf* buf = in.rdbuf();
  const ReadBytes read = [buf](char* buffer, std::size_t size) -> std::size_t {
    const std::streamsize n = buf->sgetn(buffer, static_cast<std::streamsize>(size));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  return read_output_file(read, sink);
}

}  // namespace wolb2::tools
