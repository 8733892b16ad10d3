/*
 * Reads station lists and values from GHCN-Monthly, ECA&D or CSV text and hands each selected
 * station, as a SourceStation of monthly Readings, to the caller's sink. Each reader loads its
 * station list whole before it opens the values, so that a value of an unlisted station is
 * refused. The GHCN and ECA&D readers hold one station at a time and pass it on when the id
 * changes or the file ends; the CSV reader keeps them all until the last row. Bad input ends a
 * read with an InputError, which in the first two can come after earlier stations have reached the
 * sink.
 */
#include "tools/import_sources.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "records/records.h"
#include "tools/record_shape.h"

namespace wolb2::tools {

namespace {

namespace fs = std::filesystem;

// Only a to z change, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// through.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Columns first..last (1-based) of a line, blank beyond its end.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  // A short line gives what it has: of columns 13 to 20, a line of 15 characters yields three. The
  // result points into the line, so it must not outlive it.
  if (first > line.size()) return {};
  return line.substr(first - 1, std::min(last, line.size()) - first + 1);
}

// A text file read through a large buffer; one that cannot be opened is
// bad input.
class TextFile {
 public:
  explicit TextFile(const fs::path& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) throw InputError(path, 0, std::string("cannot be opened: ") + std::strerror(errno));
    // This stands before the first read because the effect of a new buffer once input has begun is
    // up to the library.
    in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  }
  const fs::path& path() const { return path_; }

 protected:
  fs::path path_;
  // Declared before the stream that uses it, so that it is built first and destroyed last.
  std::array<char, 1 << 16> buffer_{};
  std::ifstream in_;
};

// Lines of a text file, LF or CR LF, counted from 1.
class LineReader : public TextFile {
 public:
  using TextFile::TextFile;
  bool next(std::string& line) {
    if (!std::getline(in_, line)) {
      if (in_.bad()) throw InputError(path_, line_, "cannot be read");
      return false;
    }
    // Counted once the line is read, so line() names the line just returned, and is 0 before the
    // first call.
    ++line_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  long line() const { return line_; }

 private:
  long line_ = 0;
};

// A number and nothing else, blanks and tabs around it aside, with an
// optional plus sign: a whole number (std::int64_t) or a real (double).
template <typename Number>
bool number_of(std::string_view t, Number& v) {
  const std::string s = trimmed(t);
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars refuses a leading plus sign, so it is stepped over here.
  if (*b == '+') ++b;
  // Two tests are needed: the error code catches text that is no number or out of range, and the
  // end pointer catches a number followed by something else, such as "12x".
  const auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}
bool whole_number(std::string_view t, std::int64_t& v) { return number_of(t, v); }
bool real_number(std::string_view t, double& v) { return number_of(t, v); }

std::string shown(std::string_view t) {
  return '"' + records::printable(t, records::NonAscii::escaped) + '"';
}

// The month must be 1 to 12, as it indexes the table unchecked. February has 29 days in 2000 but
// 28 in 1900, a century year that 400 does not divide.
int days_in(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : DAYS[month - 1];
}

// A year a station file may hold: the header and the data records give it
// four columns.
bool plausible_year(std::int64_t y) { return y >= 1000 && y <= 9999; }

// Control characters of a name would end or break a record.
std::string clean_name(std::string_view name) {
  std::string s = trimmed(name);
  // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
  // characters; without it UTF-8 names would lose their letters.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

// What an inventory or a stations file says of a station.
struct StationMeta {
  std::string name;
  float latitude, longitude, elevation;
  // Into `s`, a station of `element` whose values `file` holds.
  void describe(SourceStation& s, const std::string& element, const fs::path& file) const {
    s.name = name;
    s.latitude = latitude;
    s.longitude = longitude;
    s.elevation = elevation;
    s.element = element;
    s.file = file.string();
  }
};

}  // namespace

// Keeps the years in one unbroken run from first_year, so that a year's place is its distance from
// it. Years come in any order: with first_year 1950, asking for 1947 puts three blank years in
// front, and asking for 1953 fills the gap behind. A call that adds years may move the storage, so
// a returned reference holds only until the next such call.
std::array<Reading, 12>& SourceStation::year(std::int32_t y) {
  if (years.empty()) first_year = y;
  if (y < first_year) {
    years.insert(years.begin(), static_cast<std::size_t>(first_year - y), {});
    first_year = y;
  }
  const auto i = static_cast<std::size_t>(y - first_year);
  if (i >= years.size()) years.resize(i + 1);
  return years[i];
}

InputError::InputError(const fs::path& f, long l, const std::string& message)
    : std::runtime_error(message), file(f.string()), line(l) {}

// Keeps empty parts, so fields hold their positions: "a,,b" gives three parts, "a," gives two, and
// an empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const auto at = text.find(separator, from);
    parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// Keeps the decimal exactly as written instead of going through a binary fraction: "-0.45" becomes
// mantissa -45 with 2 decimals, and "12.30" becomes 1230 with 2. The reading is changed only on
// success, and its line is left for the caller to set.
bool parse_decimal(std::string_view text, Reading& r) {
  const std::string s = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    // A second point ends up here too, and is refused like any other character that is not a
    // digit.
    if (c < '0' || c > '9') return false;
    any = true;
    // Leading zeros are not counted, so "0.45" has two digits. The limit of nine keeps the
    // mantissa at 999999999 or less, which fits in 32 bits.
    if (mantissa != 0 || c != '0') ++digits;
    mantissa = mantissa * 10 + (c - '0');
    if (point) ++decimals;
    if (digits > 9 || decimals > 7) return false;
  }
  // A sign or a point alone, or a blank text, has no digit and is no number.
  if (!any) return false;
  r.mantissa = static_cast<std::int32_t>(negative ? -mantissa : mantissa);
  r.decimals = static_cast<std::int8_t>(decimals);
  return true;
}

// ---------------------------------------------------------------------------
// GHCN-Monthly v4

void read_ghcnm(const fs::path& inv, const fs::path& dat, Selection& selection,
                const StationSink& sink) {
  std::map<std::string, StationMeta> inventory;
  {
    LineReader in(inv);
    for (std::string line; in.next(line);) {
      if (trimmed(line).empty()) continue;
      const std::string id = trimmed(columns(line, 1, 11));
      double lat = 0, lon = 0, elev = 0;
      if (!real_number(columns(line, 13, 20), lat) || lat < -90 || lat > 90)
        throw InputError(
            inv, in.line(),
            "LATITUDE (columns 13-20) " + shown(columns(line, 13, 20)) + " is not a latitude");
      if (!real_number(columns(line, 22, 30), lon) || lon < -180 || lon > 360)
        throw InputError(
            inv, in.line(),
            "LONGITUDE (columns 22-30) " + shown(columns(line, 22, 30)) + " is not a longitude");
      if (!real_number(columns(line, 32, 37), elev))
        throw InputError(
            inv, in.line(),
            "ELEVATION (columns 32-37) " + shown(columns(line, 32, 37)) + " is not a number");
      // emplace does not replace an entry, so its false result is what reveals a station listed
      // twice.
      if (!inventory
               .emplace(id, StationMeta{clean_name(columns(line, 39, 68)), static_cast<float>(lat),
                                        static_cast<float>(lon), static_cast<float>(elev)})
               .second)
        throw InputError(inv, in.line(), "the station " + shown(id) + " is listed twice");
    }
  }

  LineReader in(dat);
  SourceStation station;
  bool have = false, wanted = false;
  std::int32_t previous_year = 0;
  std::set<std::string> done;
  std::string element;
  // Ends the station being collected. A station that was not selected is dropped, and the fresh
  // SourceStation keeps the years of one station from leaking into the next.
  const auto finish = [&] {
    if (have && wanted) sink(std::move(station));
    station = SourceStation{};
    have = false;
  };
  for (std::string line; in.next(line);) {
    if (trimmed(line).empty()) continue;
    const long n = in.line();
    // 24 + 8 * 11 is 112, the column where the December value ends. The flags after it may be cut
    // off; they then read as blank.
    if (line.size() < 24 + 8 * 11)
      throw InputError(dat, n,
                       "the line ends in column " + std::to_string(line.size()) +
                           ", before the December value (columns 108-112)");
    const std::string id = trimmed(columns(line, 1, 11));
    std::int64_t year = 0;
    if (!whole_number(columns(line, 12, 15), year) || !plausible_year(year))
      throw InputError(dat, n,
                       "YEAR (columns 12-15) " + shown(columns(line, 12, 15)) + " is not a year");
    const std::string e = trimmed(columns(line, 16, 19));
    if (element.empty()) element = e;
    if (e != element)
      throw InputError(dat, n,
                       "the ELEMENT " + shown(e) + " differs from the file's first, " +
                           shown(element) + ": import one element at a time");
    // A new id first closes the station before it, since finish() still needs the old values of
    // `have` and `wanted`. The set of ids already met then refuses a station whose lines are split
    // up, which would otherwise reach the sink twice.
    if (!have || id != station.id) {
      finish();
      if (done.count(id))
        throw InputError(
            dat, n,
            "the station " + shown(id) +
                " appears again after other stations: the lines of a station must stand together");
      done.insert(id);
      const auto meta = inventory.find(id);
      if (meta == inventory.end())
        throw InputError(
            dat, n,
            "the station " + shown(id) + " is not in the inventory " + inv.filename().string());
      station.id = id;
      meta->second.describe(station, element, dat);
      have = true;
      // Asked once for each station, on its first line; the lines that follow reuse the answer.
      wanted = selection.wants(id);
      previous_year = 0;
    } else if (year <= previous_year) {
      throw InputError(dat, n,
                       "the year " + std::to_string(year) + " of " + shown(id) +
                           " does not come after " + std::to_string(previous_year) +
                           ": the years of a station must ascend");
    }
    previous_year = static_cast<std::int32_t>(year);
    // Lines of a station that is not wanted still had their id, element and year order checked
    // above; only their monthly values go unread.
    if (!wanted) continue;
    auto& months = station.year(static_cast<std::int32_t>(year));
    for (std::size_t m = 0; m < 12; ++m) {
      // Each month takes eight columns, five for the value and three for flags. January's value is
      // in columns 20-24 and its quality flag in 26; February's are in 28-32 and 34.
      const std::size_t first = 20 + 8 * m;
      const std::string_view field = columns(line, first, first + 4);
      std::int64_t v = 0;
      if (!whole_number(field, v))
        throw InputError(dat, n,
                         "VALUE" + std::to_string(m + 1) + " (columns " + std::to_string(first) +
                             "-" + std::to_string(first + 4) + ") " + shown(field) +
                             " is not a whole number of hundredths");
      const std::string_view qc = columns(line, first + 6, first + 6);
      if (v == -9999 || (!qc.empty() && qc[0] != ' '))
        continue;  // missing, or failed a quality check
      // The file holds hundredths, hence 2 decimals: 1234 stands for 12.34. A month skipped above
      // keeps its default Reading, and its year exists even when all twelve are skipped.
      months[m] = Reading{static_cast<std::int32_t>(v), 2, static_cast<std::uint32_t>(n)};
    }
  }
  // No change of id follows the last station, so it is handed over here.
  finish();
}

// ---------------------------------------------------------------------------
// ECA&D

namespace {

// How a daily element becomes monthly: the decimals of its values and
// whether the month's value is the total of its days (else their mean).
struct Element {
  const char* name;
  int decimals;
  bool total;
};
// Series values are whole numbers, so a TG of 123 with one decimal is 12.3. The error message in
// read_ecad spells out these names and has to follow any change here.
constexpr Element ELEMENTS[] = {
    {"TG", 1, false}, {"TN", 1, false}, {"TX", 1, false}, {"PP", 1, false},
    {"FG", 1, false}, {"FX", 1, false}, {"HU", 0, false}, {"CC", 0, false},
    {"SD", 0, false}, {"QQ", 0, false}, {"RR", 1, true},  {"SS", 1, true},
};

// Degrees:minutes:seconds with a sign, as the stations file gives them.
bool degrees(std::string_view t, double& v) {
  const std::string s = trimmed(t);
  if (s.empty()) return false;
  // The sign is taken from the text and applied to the finished sum, because a whole number would
  // lose it for "-0:30:00", which must give -0.5.
  const bool negative = s[0] == '-';
  const std::string body = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  double parts[3] = {0, 0, 0};
  std::size_t k = 0;
  for (const std::string& part : split(body, ':')) {
    std::int64_t x = 0;
    // A fourth part is refused before it could be written past the array, and a sign inside a part
    // is refused when it makes the part negative. Missing minutes or seconds count as 0: "52:06"
    // is 52.1.
    if (k == 3 || !whole_number(part, x) || x < 0) return false;
    parts[k++] = static_cast<double>(x);
  }
  if (parts[1] >= 60 || parts[2] >= 60) return false;
  v = (negative ? -1 : 1) * (parts[0] + parts[1] / 60 + parts[2] / 3600);
  return true;
}

// The fields of a line of the ECA&D files, without their blanks.
std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> fields = split(line, ',');
  for (std::string& f : fields) f = trimmed(f);
  return fields;
}

bool starts_with_staid(const std::string& line) { return trimmed(line).rfind("STAID", 0) == 0; }

// a / b rounded half away from zero.
std::int64_t rounded(std::int64_t a, std::int64_t b) {
  // Works on the size of `a` and puts the sign back: 5 / 2 gives (10 + 2) / 4 = 3, and -5 / 2
  // gives -3. `b` must be positive.
  const std::int64_t q = (2 * (a < 0 ? -a : a) + b) / (2 * b);
  return a < 0 ? -q : q;
}

// A station's days, month by month.
struct Days {
  static constexpr std::int32_t ABSENT = std::numeric_limits<std::int32_t>::min();
  // Each month has 31 places whatever its length, so a day is at (month - 1) * 31 + day - 1: 1
  // March is at 62.
  std::map<std::int32_t, std::array<std::int32_t, 12 * 31>> years;
  std::map<std::int32_t, std::array<std::uint32_t, 12>> first_line;  // of each month, for messages
  // Dates as YYYYMMDD numbers, suspect and missing days included, so that a date given twice is
  // caught even when neither row has a usable value.
  std::set<std::int64_t> seen;                                       // dates read
};

// Turns daily values into months of the station. A day with no row counts as missing just like one
// flagged so, because both leave ABSENT in place. Months that fail the completeness rules keep
// their default Reading.
void make_monthly(const Days& days, const Element& e, SourceStation& s) {
  for (const auto& [year, values] : days.years) {
    auto& months = s.year(year);
    for (int m = 1; m <= 12; ++m) {
      const int n = days_in(year, m);
      int missing = 0, run = 0, longest = 0;
      std::int64_t sum = 0;
      for (int d = 0; d < n; ++d) {
        const std::int32_t v = values[static_cast<std::size_t>((m - 1) * 31 + d)];
        if (v == Days::ABSENT) {
          ++missing;
          // The longest gap is measured within the month alone: three missing days at the end of
          // one month and three at the start of the next count as two gaps of three.
          longest = std::max(longest, ++run);
        } else {
          sum += v;
          run = 0;
        }
      }
      const std::uint32_t line = days.first_line.at(year)[static_cast<std::size_t>(m - 1)];
      const int valid = n - missing;
      // A total needs every day, as one missing day would make it too small. A mean bears up to 10
      // missing days if no five of them are consecutive. With 28 valid days summing to 2815
      // tenths, 28150 / 28 rounds to 1005, stored with 2 decimals as 10.05.
      if (e.total) {
        if (missing == 0)
          months[static_cast<std::size_t>(m - 1)] =
              Reading{static_cast<std::int32_t>(sum), static_cast<std::int8_t>(e.decimals), line};
      } else if (valid > 0 && missing <= 10 && longest < 5) {
        // The mean with one decimal more than the days have.
        months[static_cast<std::size_t>(m - 1)] =
            Reading{static_cast<std::int32_t>(rounded(sum * 10, valid)),
                    static_cast<std::int8_t>(e.decimals + 1), line};
      }
    }
  }
}

}  // namespace

void read_ecad(const fs::path& stations_file, const std::vector<fs::path>& files,
               Selection& selection, const StationSink& sink) {
  std::map<std::int64_t, StationMeta> stations;
  {
    LineReader in(stations_file);
    bool table = false;
    for (std::string line; in.next(line);) {
      // Everything before the column line is introductory text and is skipped unread.
      if (!table) {
        table = starts_with_staid(line);
        continue;
      }
      if (trimmed(line).empty()) continue;
      const auto f = split_commas(line);
      std::int64_t id = 0, height = 0;
      double lat = 0, lon = 0;
      if (f.size() < 6)
        throw InputError(stations_file, in.line(),
                         "a station line has 6 fields: STAID,STANAME,CN,LAT,LON,HGHT");
      if (!whole_number(f[0], id))
        throw InputError(stations_file, in.line(), "STAID " + shown(f[0]) + " is not a number");
      if (!degrees(f[3], lat) || lat < -90 || lat > 90)
        throw InputError(stations_file, in.line(),
                         "LAT " + shown(f[3]) + " is not a latitude in degrees:minutes:seconds");
      if (!degrees(f[4], lon) || lon < -180 || lon > 180)
        throw InputError(stations_file, in.line(),
                         "LON " + shown(f[4]) + " is not a longitude in degrees:minutes:seconds");
      if (!whole_number(f[5], height))
        throw InputError(stations_file, in.line(),
                         "HGHT " + shown(f[5]) + " is not a height in metres");
      // Plain assignment, so a station listed more than once takes its last line.
      stations[id] = StationMeta{clean_name(f[1]), static_cast<float>(lat), static_cast<float>(lon),
                                 static_cast<float>(height)};
    }
    if (!table)
      throw InputError(stations_file, 0,
                       "no line begins with STAID: this is not an ECA&D stations file");
  }

  // The element and the ids met are kept across all the files: they must agree on one element, and
  // no station may be spread over two of them.
  std::string element;
  std::set<std::int64_t> done;
  for (const fs::path& file : files) {
    LineReader in(file);
    std::string line;
    bool table = false;
    const Element* e = nullptr;
    // `table` is tested first, so the loop stops at the column line without swallowing the first
    // data line.
    while (!table && in.next(line)) {
      if (!starts_with_staid(line)) continue;
      table = true;
      const auto names = split_commas(line);
      if (names.size() != 5 || names[1] != "SOUID" || names[2] != "DATE" ||
          names[4] != "Q_" + names[3])
        throw InputError(file, in.line(),
                         "the column line is not STAID, SOUID, DATE, the element and its Q_ code");
      const std::string name = upper(names[3]);
      for (const Element& x : ELEMENTS)
        if (name == x.name) e = &x;
      if (!e)
        throw InputError(file, in.line(),
                         "the element " + shown(names[3]) +
                             " is not one of TG, TN, TX, RR, PP, SS, HU, CC, SD, FG, FX, QQ");
      if (element.empty()) element = name;
      if (name != element)
        throw InputError(file, in.line(),
                         "the element " + name + " differs from the first file's, " + element +
                             ": import one element at a time");
    }
    if (!table)
      throw InputError(file, 0, "no line begins with STAID: this is not an ECA&D series file");

    SourceStation station;
    Days days;
    std::int64_t current = -1;
    bool wanted = false;
    // Makes the months only now, when all days of the station are in, since the completeness rules
    // look at whole months. It depends on `current` and `wanted` still describing the station that
    // ends, so it must run before either is changed.
    const auto finish = [&] {
      if (current >= 0 && wanted) {
        make_monthly(days, *e, station);
        sink(std::move(station));
      }
      station = SourceStation{};
      days = Days{};
    };
    while (in.next(line)) {
      if (trimmed(line).empty()) continue;
      const long n = in.line();
      const auto f = split_commas(line);
      if (f.size() != 5)
        throw InputError(
            file, n, "a data line has 5 fields: STAID, SOUID, DATE, the value, its quality code");
      std::int64_t id = 0, date = 0, value = 0, q = 0;
      if (!whole_number(f[0], id))
        throw InputError(file, n, "STAID " + shown(f[0]) + " is not a number");
      if (id != current) {
        finish();
        if (done.count(id))
          throw InputError(
              file, n,
              "the station " + std::to_string(id) +
                  " appears again: each station's days must stand together, in one file");
        done.insert(id);
        const auto meta = stations.find(id);
        if (meta == stations.end())
          throw InputError(file, n,
                           "the station " + std::to_string(id) + " is not in the stations file " +
                               stations_file.filename().string());
        current = id;
        station.id = std::to_string(id);
        station.number = id;
        meta->second.describe(station, element, file);
        wanted = selection.wants(station.id);
      }
      if (!wanted) continue;
      // Eight characters at most also keep the parts below within an int.
      if (f[2].size() != 8 || !whole_number(f[2], date))
        throw InputError(file, n, "DATE " + shown(f[2]) + " is not a date YYYYMMDD");
      // 20240229 splits into 2024, then 202402 % 100 = 2, then 29.
      const int y = static_cast<int>(date / 10000), m = static_cast<int>(date / 100 % 100),
                d = static_cast<int>(date % 100);
      if (!plausible_year(y) || m < 1 || m > 12 || d < 1 || d > days_in(y, m))
        throw InputError(file, n, "DATE " + shown(f[2]) + " is not a date YYYYMMDD");
      if (!whole_number(f[3], value))
        throw InputError(file, n, "the value " + shown(f[3]) + " is not a whole number");
      if (!whole_number(f[4], q) || (q != 0 && q != 1 && q != 9))
        throw InputError(
            file, n,
            "the quality code " + shown(f[4]) + " is not 0 (valid), 1 (suspect) or 9 (missing)");
      if (!days.seen.insert(date).second)
        throw InputError(file, n, "the date " + f[2] + " appears twice");
      // A new year starts with every day absent, so days without a row need no further handling.
      auto [it, fresh] = days.years.try_emplace(y);
      if (fresh) {
        it->second.fill(Days::ABSENT);
        days.first_line[y].fill(0);
      }
      auto& first = days.first_line[y][static_cast<std::size_t>(m - 1)];
      // Lines count from 1, so 0 means that the month has had no row yet. The first row sets it
      // even if its value is suspect or missing.
      if (first == 0) first = static_cast<std::uint32_t>(n);
      // Suspect and missing days alike are missing.
      if (q == 0 && value != -9999)
        it->second[static_cast<std::size_t>((m - 1) * 31 + d - 1)] =
            static_cast<std::int32_t>(value);
    }
    finish();
  }
}

// ---------------------------------------------------------------------------
// CSV

namespace {

// Records of an RFC 4180 file: fields separated by commas, a field in
// double quotes may hold commas, line ends and doubled quotes.
class CsvReader : public TextFile {
 public:
  using TextFile::TextFile;
  // The next record that is not an empty line; `line` is where it begins.
  bool next(std::vector<std::string>& fields, long& line) {
    std::streambuf& sb = *in_.rdbuf();
    for (;;) {
      fields.clear();
      // Only peeks, so the first character of a record is still there for the loop below. The end
      // of the file at this point means no more records; inside a record it closes the last one,
      // which needs no line end.
      if (sb.sgetc() == std::char_traits<char>::eof()) {
        if (in_.bad()) throw InputError(path_, line_, "cannot be read");
        return false;
      }
      line = line_;
      std::string field;
      bool quoted = false, closed = false;
      for (;;) {
        const int c = sb.sbumpc();
        if (c == std::char_traits<char>::eof()) {
          if (quoted) throw InputError(path_, line, "a quoted field is never closed");
          fields.push_back(std::move(field));
          break;
        }
        const char ch = static_cast<char>(c);
        if (quoted) {
          if (ch == '"') {
            // Inside quotes a doubled quote stands for one, and a single one ends the quoting: "a
            // ""b""" in quotes yields a "b".
            if (sb.sgetc() == '"') {
              sb.sbumpc();
              field += '"';
            } else {
              quoted = false;
              closed = true;
            }
          } else {
            if (ch == '\n') ++line_;
            field += ch;
          }
          continue;
        }
        if (ch == ',') {
          fields.push_back(std::move(field));
          // A string that was moved from has no promised content, so it is emptied before the next
          // field.
          field.clear();
          closed = false;
          continue;
        }
        // The CR of a CR LF pair is dropped and the LF ends the record, so the pair counts as one
        // line; a lone CR ends a record by itself.
        if (ch == '\r' && sb.sgetc() == '\n') continue;
        if (ch == '\n' || ch == '\r') {
          ++line_;
          fields.push_back(std::move(field));
          break;
        }
        // After a closing quote only a comma, a line end or the end of the file may follow; even a
        // blank is refused.
        if (closed) throw InputError(path_, line_, "text after the closing quote of a field");
        if (ch == '"') {
          if (!field.empty())
            throw InputError(path_, line_, "a quote inside a field that is not quoted");
          quoted = true;
          continue;
        }
        field += ch;
      }
      // The UTF-8 byte order mark would otherwise become part of the first column's name and hide
      // it from header_columns.
      if (line == 1 && !fields.empty() && fields[0].rfind("\xEF\xBB\xBF", 0) == 0)
        fields[0].erase(0, 3);
      if (fields.size() == 1 && trimmed(fields[0]).empty()) continue;
      return true;
    }
  }

 private:
  long line_ = 1;
};

// The header row's columns by name.
std::vector<std::size_t> header_columns(CsvReader& in, const std::vector<std::string>& wanted) {
  std::vector<std::string> fields;
  long line = 0;
  if (!in.next(fields, line))
    throw InputError(in.path(), 1, "the file is empty: a header row is needed");
  std::vector<std::size_t> at;
  // The positions come back in the order of `wanted`, not of the file, which is why callers can
  // use at[0], at[1] and so on. Columns may stand in any order and extra ones are ignored; of two
  // with the same name the first counts.
  for (const std::string& w : wanted) {
    std::size_t i = 0;
    while (i < fields.size() && upper(trimmed(fields[i])) != upper(w)) ++i;
    if (i == fields.size()) {
      std::string all;
      for (const std::string& x : wanted) all += (all.empty() ? "" : ",") + x;
      throw InputError(in.path(), line,
                       "the header row has no column " + shown(w) + ": it needs " + all);
    }
    at.push_back(i);
  }
  return at;
}

}  // namespace

void read_csv(const fs::path& stations_file, const fs::path& values_file, Selection& selection,
              const StationSink& sink) {
  std::vector<SourceStation> stations;
  std::map<std::string, std::size_t> by_id;
  std::vector<std::string> f;
  long line = 0;
  {
    CsvReader in(stations_file);
    const auto at = header_columns(in, {"station", "name", "latitude", "longitude", "elevation"});
    while (in.next(f, line)) {
      // Checks against the rightmost column needed, so that every f[at[...]] below is within the
      // row. Shorter rows are fine if only unused columns are cut off.
      if (f.size() <= *std::max_element(at.begin(), at.end()))
        throw InputError(
            stations_file, line,
            "the row has " + std::to_string(f.size()) + " fields, fewer than the header row");
      SourceStation s;
      s.id = trimmed(f[at[0]]);
      if (s.id.empty()) throw InputError(stations_file, line, "the station id is empty");
      s.name = clean_name(f[at[1]]);
      float* const coordinates[] = {&s.latitude, &s.longitude, &s.elevation};
      const char* const names[] = {"latitude", "longitude", "elevation"};
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        const std::string t = trimmed(f[at[static_cast<std::size_t>(k + 2)]]);
        if (!t.empty() && !real_number(t, v))
          throw InputError(stations_file, line,
                           std::string("the ") + names[k] + " " + shown(t) + " is not a number");
        *coordinates[k] = static_cast<float>(v);
      }
      // The index is taken before the push_back below and so names the place the station is about
      // to get. An index stays good as the vector grows, where a pointer would not.
      if (!by_id.emplace(s.id, stations.size()).second)
        throw InputError(stations_file, line, "the station " + shown(s.id) + " is listed twice");
      s.file = values_file.string();
      stations.push_back(std::move(s));
    }
  }
  {
    CsvReader in(values_file);
    const auto at = header_columns(in, {"station", "year", "month", "value"});
    const std::size_t need = *std::max_element(at.begin(), at.end());
    while (in.next(f, line)) {
      if (f.size() <= need)
        throw InputError(
            values_file, line,
            "the row has " + std::to_string(f.size()) + " fields, fewer than the header row");
      const std::string id = trimmed(f[at[0]]);
      const auto it = by_id.find(id);
      if (it == by_id.end())
        throw InputError(
            values_file, line,
            "the station " + shown(id) + " is not in " + stations_file.filename().string());
      std::int64_t year = 0, month = 0;
      if (!whole_number(f[at[1]], year) || !plausible_year(year))
        throw InputError(values_file, line, "the year " + shown(f[at[1]]) + " is not a year");
      if (!whole_number(f[at[2]], month) || month < 1 || month > 12)
        throw InputError(values_file, line, "the month " + shown(f[at[2]]) + " is not 1 to 12");
      // Comes before the call of year(), so a station that is left out gains no years and is not
      // sent at the end. Its rows have had their station, year and month checked, but not their
      // value.
      if (!selection.ids.empty() && !selection.ids.count(id)) continue;
      // Every value keeps the line it came from: a slot with a line is taken.
      Reading& slot = stations[it->second].year(
          static_cast<std::int32_t>(year))[static_cast<std::size_t>(month - 1)];
      if (slot.line != 0)
        throw InputError(values_file, line,
                         "a second value for station " + shown(id) + ", " + std::to_string(year) +
                             "-" + std::to_string(month) + " (the first on line " +
                             std::to_string(slot.line) + ")");
      Reading r;
      const std::string t = trimmed(f[at[3]]);
      if (!t.empty() && !parse_decimal(t, r))
        throw InputError(values_file, line,
                         "the value " + shown(t) +
                             " is not a decimal number such as 12.3 or -0.45 (at most 9 digits)");
      // Set for an empty value too, so that a second row for the same month is refused even when
      // the first held nothing.
      r.line = static_cast<std::uint32_t>(line);
      slot = r;
    }
  }
  // Stations go out in the order of the stations file, once every row has been read. One without
  // any row is left out, while one whose values are all empty still has years and is sent if
  // selected.
  for (SourceStation& s : stations)
    if (!s.years.empty() && selection.wants(s.id)) sink(std::move(s));
}

}  // namespace wolb2::tools
