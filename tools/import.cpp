/*
 * Builds new run folders from station data. import_command() reads the options and Import::run()
 * drives the steps in a fixed order: read the stations and stage one data file for each, number
 * them, write the runs of each month, check the result, rename it into place. Everything grows in
 * a temporary folder beside the target, so an exception on the way, an interruption included,
 * removes it by unwinding and leaves the target untouched. A control file comes from the walk that
 * reads one, with ControlWriter in the reader's place, and each record is read back before it is
 * kept.
 */
#include "tools/import.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "driver/control.h"
#include "driver/run.h"
#include "input/input.h"
#include "records/edit_in.h"
#include "records/result_records.h"
#include "records/transfer.h"
#include "tools/check.h"
#include "tools/command.h"
#include "tools/csv.h"
#include "tools/files.h"
#include "tools/import_sources.h"
#include "tools/layout_fields.h"
#include "tools/series_rules.h"

namespace wolb2::tools {

namespace {

namespace fs = std::filesystem;
using records::Item;
using records::Layout;
using records::Value;

constexpr const char* TOOL = "wolb2-import";
constexpr const char* USAGE =
    "wolb2-import ghcnm --inv FILE.inv FILE.dat -o DIR --month M|all [OPTIONS]\n"
    "       wolb2-import ecad --stations stations.txt FILE... -o DIR --month M|all [OPTIONS]\n"
    "       wolb2-import csv --stations stations.csv values.csv -o DIR --month M|all [OPTIONS]";

// Bad input: a malformed line, or an import that would not run cleanly.
constexpr int EXIT_INPUT = EXIT_BAD_FILE;
// Interrupted (SIGINT, SIGTERM or SIGHUP): the status a shell gives an
// interrupted command.
constexpr int EXIT_INTERRUPTED = 130;

// The run folder's fixed parts.
constexpr std::string_view HEADER_NAME = "WOLB\\STATIONS.HDR";
constexpr std::string_view MODEL = "HARMREG";
// The readings as they are, and the unused EXPTRD.
constexpr const char* FACTOR_TEXT = "1.";
constexpr const char* EXPTRD_TEXT = "0.";
// A missing value: at or above the limit of every variable code, and a
// missing code to wolb2-check (its digits are all 9).
constexpr std::string_view MISSING = "999999.9";
// The WMO climatological standard normals.
constexpr std::pair<int, int> NORMALS[] = {{1901, 1930}, {1931, 1960}, {1961, 1990}, {1991, 2020}};
// A normal is covered when every station of the run has 80 % of its years.
constexpr int NORMAL_YEARS_NEEDED = 24;

std::atomic<bool> interrupted{false};

// Not derived from std::exception, so the handler for internal errors in import_command() cannot
// take an interruption for one.
struct Interrupted {};

// Turns the flag into an exception at chosen points: for each station read or weighed, before each
// run is written and before the final check. No call follows that check, so an interruption that
// comes later does not stop the rename.
void poll() {
  if (interrupted.load(std::memory_order_relaxed)) throw Interrupted{};
}

// ---------------------------------------------------------------------------
// Options

struct ImportOptions {
  std::string format;
  fs::path inventory, stations;  // --inv, --stations
  std::vector<fs::path> inputs;
  fs::path dir;
  std::vector<int> months;
  int variable = 0;  // 0: from the element
  std::optional<int> forecast_from;
  int lead = 1;
  std::vector<double> freqs = {1.0 / 65, 1.0 / 22, 1.0 / 11};
  int trend = 1;
  double expon = 0.0;
  // Unset lets each group of stations get the normals it covers, an empty list means that none are
  // wanted, and a filled one holds for every run.
  std::optional<std::vector<std::pair<int, int>>> periods;  // given; empty: none
  std::set<std::string> select;
  int min_years = 0;
};

// from_chars takes no leading blank or plus sign, and the end pointer must reach the end of the
// text, so "12x", " 5" and an empty text are refused. A number too large for int comes back as an
// error, not as a wrapped value.
int whole(const std::string& option, const std::string& text, int lo, int hi) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi)
    usage_error(option + " " + text + ": give a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi));
  return v;
}

// Takes a plain number or one quotient: "1/22" is split at the first slash into 1 and 22 and gives
// 0.04545... A second slash stays in the divisor, where it fails to parse, and a zero divisor is
// refused. "nan" and "inf" are numbers to from_chars, so ranges are left to the caller's tests.
double real(const std::string& option, const std::string& text) {
  double v = 0;
  const auto slash = text.find('/');
  const auto parse = [&](std::string_view t, double& x) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  double num = 0, den = 1;
  const bool ok = slash == std::string::npos
                      ? parse(text, num)
                      : parse(std::string_view(text).substr(0, slash), num) &&
                            parse(std::string_view(text).substr(slash + 1), den) && den != 0;
  if (!ok) usage_error(option + " " + text + ": give a number such as 0.0455 or 1/22");
  v = num / den;
  return v;
}

const Tool IMPORT{
    .name = TOOL,
    .usage = USAGE,
    .about =
        "Builds the new run folder DIR from GHCN-Monthly v4, ECA&D blended daily series or CSV,\n"
        "and checks it with wolb2-check before it is put in place.\n"
        "  --month M|all        the month to forecast (all: one run folder per month)\n"
        "  --variable V         1 temperature, 2 precipitation, 3 pressure, 4, 5 (default: "
        "from the element)\n"
        "  --forecast-from YEAR the first origin (default: 30 years before the last data "
        "year)\n"
        "  --lead N             years forecast from each origin (NYWOLB, default 1)\n"
        "  --freq F[,F...]      frequencies in cycles per year (default 1/65,1/22,1/11)\n"
        "  --trend 0|1|3        extra predictor: none, the five-year mean (default), the "
        "reference series\n"
        "  --expon E            power of the transformation (default 0: none)\n"
        "  --period FIRST-LAST  a sub-period, up to 5 (default: the WMO normals every station "
        "covers); none\n"
        "  --select ID[,ID...]  only these stations\n"
        "  --min-years N        only stations with N years or more with a value of the month\n"
        "Exit status: 0 done, 1 bad input (FILE:LINE: message), 2 usage, 3 a file cannot be "
        "written.\n",
    .value_options = {{"--inv", "the inventory file FILE.inv"},
                      {"--stations", "the stations file"},
                      {"--month", "a month, 1 to 12, or all"},
                      {"--variable", "a variable code, 1 to 5"},
                      {"--forecast-from", "a year"},
                      {"--lead", "a number of years"},
                      {"--freq", "frequencies, such as 1/22,1/11"},
                      {"--trend", "0, 1 or 3"},
                      {"--expon", "a power"},
                      {"--period", "FIRST-LAST, such as 1961-1990, or none"},
                      {"--select", "station ids, such as 101,202"},
                      {"--min-years", "a number of years"}},
    .operands = {.what = "format", .required = false, .several = true},
    .folder = Tool::Folder::unset};

// The import's options from the command line: each value read as its
// option takes it; of an option given more than once the last counts, but
// the frequencies, sub-periods and stations of every --freq, --period and
// --select are taken together.
ImportOptions import_options(const Options& given) {
  ImportOptions o;
  if (!given.operands.empty()) o.format = given.operands.front();
  for (std::size_t k = 1; k < given.operands.size(); ++k) o.inputs.emplace_back(given.operands[k]);
  o.dir = given.dir;
  if (const std::string* v = given.last("--inv")) o.inventory = *v;
  if (const std::string* v = given.last("--stations")) o.stations = *v;
  if (const std::string* v = given.last("--month")) {
    if (*v == "all") {
      o.months.clear();
      for (int k = 1; k <= 12; ++k) o.months.push_back(k);
    } else {
      o.months = {whole("--month", *v, 1, 12)};
    }
  }
  if (const std::string* v = given.last("--variable")) o.variable = whole("--variable", *v, 1, 5);
  if (const std::string* v = given.last("--forecast-from"))
    o.forecast_from = whole("--forecast-from", *v, 1000, 9999);
  if (const std::string* v = given.last("--lead")) o.lead = whole("--lead", *v, 1, 99);
  const std::vector<std::string> freqs = given.all("--freq");
  if (!freqs.empty()) o.freqs.clear();
  for (const std::string& v : freqs)
    for (const std::string& f : split(v, ',')) o.freqs.push_back(real("--freq", f));
  if (const std::string* v = given.last("--trend")) {
    o.trend = whole("--trend", *v, 0, 3);
    if (o.trend == 2)
      usage_error("--trend 2: give 0 (none), 1 (the five-year mean) or 3 (the reference series)");
  }
  if (const std::string* v = given.last("--expon")) o.expon = real("--expon", *v);
  for (const std::string& p : given.all("--period")) {
    // A --period makes the list exist, even "none", which adds nothing to it. So "none" alone ends
    // as a given but empty list and switches off the choice of normals, while "none" beside a real
    // span has no effect.
    if (!o.periods) o.periods.emplace();
    if (p == "none") continue;
    const auto dash = p.find('-');
    if (dash == std::string::npos)
      usage_error("--period " + p + ": give FIRST-LAST, such as 1961-1990, or none");
    const int first = whole("--period", p.substr(0, dash), 1000, 9999),
              last = whole("--period", p.substr(dash + 1), 1000, 9999);
    if (first > last) usage_error("--period " + p + ": the first year is after the last");
    o.periods->emplace_back(first, last);
  }
  for (const std::string& v : given.all("--select"))
    for (const std::string& id : split(v, ','))
      if (!id.empty()) o.select.insert(id);
  if (const std::string* v = given.last("--min-years"))
    o.min_years = whole("--min-years", *v, 0, MAXDAT);
  if (o.format != "ghcnm" && o.format != "ecad" && o.format != "csv")
    usage_error(o.format.empty() ? "give the format: ghcnm, ecad or csv"
                                 : "unknown format " + o.format + ": give ghcnm, ecad or csv");
  if (o.format == "ghcnm" && (o.inventory.empty() || o.inputs.size() != 1))
    usage_error("ghcnm needs --inv FILE.inv and one data file FILE.dat");
  if (o.format == "ecad" && (o.stations.empty() || o.inputs.empty()))
    usage_error("ecad needs --stations stations.txt and one or more series files");
  if (o.format == "csv" && (o.stations.empty() || o.inputs.size() != 1))
    usage_error("csv needs --stations stations.csv and one file values.csv");
  if (o.format == "csv" && o.variable == 0)
    usage_error(
        "csv needs --variable: 1 temperature (degrees C), 2 precipitation, 3 pressure, 4 or 5 "
        "others");
  if (o.dir.empty()) usage_error("give the new folder with -o DIR");
  if (o.months.empty()) usage_error("give the month with --month M (1-12) or --month all");
  if (o.freqs.empty() || o.freqs.size() > MAXFREQ) usage_error("--freq: give 1 to 30 frequencies");
  // The test negates the wanted range so that NaN, for which both comparisons are false, is
  // refused too. The limits themselves are out: 0.5 is refused, 1/22 passes.
  for (double f : o.freqs)
    if (!(f > 0.0 && f < 0.5))
      usage_error("--freq " + std::to_string(f) +
                  ": a frequency must lie between 0 and 0.5 cycles per year (0.5 and above "
                  "cannot be told apart in a yearly series)");
  if (!(o.expon == 0.0 || (o.expon > 0.001 && o.expon < 10.0)))
    usage_error("--expon: give 0 (no transformation) or a power above 0.001 and below 10");
  if (o.periods && o.periods->size() > static_cast<std::size_t>(MAXSTATS))
    usage_error("--period: at most 5 sub-periods");
  if (o.trend == 1 && o.lead > 5)
    usage_error("--lead " + std::to_string(o.lead) +
                " with --trend 1: the five-year mean of the years beyond the data has no "
                "value after 5 years; give --lead 5 or less, or --trend 0 or 3");
  const std::string d = o.dir.string();
  if (d.find_first_of("\r\n") != std::string::npos)
    usage_error("-o: a folder name with a line end cannot be listed in runs.txt");
  return o;
}

// ---------------------------------------------------------------------------
// Text of values

float reads_as(std::string_view text, int digits);

// A real for a field of `width` columns read with `digits` implied
// decimals, with its own point: as close as the field allows, in the fewest
// decimals that read as that. Nothing when it does not fit at all.
std::optional<std::string> real_field(double v, int width, int digits) {
  // The forms are shortened to win a column: 0.25 becomes ".25" and -0.5 becomes "-.5". A point is
  // added when there are no decimals, so that the field's implied decimals do not come into play,
  // and the size tests keep a bare "0." from losing its one digit.
  const auto text = [&](int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find('.') == std::string::npos) s += '.';
    if (s.rfind("0.", 0) == 0 && s.size() > 2) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0 && s.size() > 3) s.erase(1, 1);
    return s;
  };
  // Starts from as many decimals as the field has columns and drops them until the text fits. For
  // 1/22 in 8 columns that ends at 7 decimals, ".0454545". If even the whole number with its point
  // is too wide, most falls to -1 and there is no text.
  int most = width;
  while (most >= 0 && static_cast<int>(text(most).size()) > width) --most;
  if (most < 0) return std::nullopt;
  // The longest text that fits sets the float to aim for; the loop then takes the first shorter
  // one that reads as the same float. 0.25 in 8 columns starts as ".2500000"; "0." and ".2" read
  // differently, and ".25" is returned.
  const float best = reads_as(text(most), digits);
  for (int decimals = 0; decimals < most; ++decimals)
    if (static_cast<int>(text(decimals).size()) <= width &&
        reads_as(text(decimals), digits) == best)
      return text(decimals);
  return text(most);
}

// A monthly value as the data file holds it: its own decimal point and the
// source's decimals (at least one).
std::string reading_text(const Reading& r) {
  // A whole reading gets one decimal: mantissa 12 with 0 decimals becomes 120 with 1 and is
  // written "12.0". The point matters because a field without one is read with implied decimals.
  const int decimals = std::max<int>(r.decimals, 1);
  std::int64_t m = r.mantissa;
  for (int k = r.decimals; k < decimals; ++k) m *= 10;
  const bool negative = m < 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(negative ? -m : m);
  // Digits from the last, the point after `decimals` of them, at least
  // one digit before it.
  char buf[32];
  char* p = buf + sizeof buf;
  int n = 0;
  // Runs on after the digits are used up until one stands before the point. Mantissa -5 with 2
  // decimals gives 5, then 0 and the point, then another 0, and with the sign "-0.05".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    if (++n == decimals) *--p = '.';
  } while (magnitude != 0 || n <= decimals);
  if (negative) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

// What a field reads as, through the record layer's own conversion.
float reads_as(std::string_view text, int digits) {
  // NaN marks a text that the record layer refuses. It compares unequal to every float, itself
  // included, so real_field() cannot take such a text for a shorter match.
  float v = 0.0f;
  if (records::edit::read_real(text, digits, v) != records::edit::InputFault::none)
    return std::nanf("");
  return v;
}

std::string right(std::string_view text, int width) {
  std::string s(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ');
  return s.append(text);
}

// Cut to at most n bytes without splitting a UTF-8 character.
std::string cut_utf8(std::string s, std::size_t n) {
  if (s.size() <= n) return s;
  // s[end] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut would fall
  // inside a character, so it moves back. With n = 18 and a two-byte character in bytes 18 and 19,
  // the cut moves once and 17 bytes remain.
  std::size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// ---------------------------------------------------------------------------
// Files

void write_new_file(const fs::path& path, std::string_view bytes) {
  // O_EXCL makes an existing name an error, a symbolic link included, so two steps of the import
  // that chose the same name would show up here instead of one overwriting the other.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    throw Failure{EXIT_IO, "cannot create " + path.string() + ": " + std::strerror(errno)};
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // errno is kept before close() can change it. A write of 0 bytes sets no errno and is
      // reported as EIO, which also keeps the loop from turning for ever.
      const int e = w < 0 ? errno : EIO;
      ::close(fd);
      throw Failure{EXIT_IO, "cannot write " + path.string() + ": " + std::strerror(e)};
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0)
    throw Failure{EXIT_IO, "cannot write " + path.string() + ": " + std::strerror(errno)};
}

void make_folder(const fs::path& p) {
  if (::mkdir(p.c_str(), 0777) != 0)
    throw Failure{EXIT_IO, "cannot create " + p.string() + ": " + std::strerror(errno)};
}

// The staged data file as a file of the run folder: a second name for it
// (it stays the same file for every month), a copy where the file system
// cannot give one.
void place(const fs::path& staged, const fs::path& target) {
  // Any failure of link() leads to the copy, whatever its reason; if the copy fails as well, its
  // error is the one reported. With copy_options::none an existing target is an error, not
  // something to overwrite.
  if (::link(staged.c_str(), target.c_str()) == 0) return;
  std::error_code ec;
  fs::copy_file(staged, target, fs::copy_options::none, ec);
  if (ec) throw Failure{EXIT_IO, "cannot write " + target.string() + ": " + ec.message()};
}

// The folder under construction, beside DIR; removed unless put in place.
class TemporaryFolder {
 public:
  // The folder is made in DIR's own parent so that the final rename stays within one file system.
  // For DIR "/data/run" the template is "/data/.run.import-XXXXXX"; mkdtemp() replaces the X's in
  // the string itself, which is why the string is not const.
  explicit TemporaryFolder(const fs::path& dir) {
    std::string leaf = ".";
    leaf += dir.filename().string();
    leaf += ".import-XXXXXX";
    std::string name = (dir.parent_path() / leaf).string();
    if (!::mkdtemp(name.data()))
      throw Failure{EXIT_IO,
                    "cannot create a folder beside " + dir.string() + ": " + std::strerror(errno)};
    path_ = name;
  }
  ~TemporaryFolder() {
    // An empty path means that put_in_place() has handed the folder over. The error_code form is
    // used below because an exception leaving a destructor during unwinding would end the program.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }
  // Renames the folder to `dir`, which must not exist.
  void put_in_place(const fs::path& dir) {
    // A plain rename() would silently replace an empty folder of that name. RENAME_NOREPLACE makes
    // the test for existence and the rename one step, so run()'s earlier test need not still hold
    // here.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE) != 0) {
      const int e = errno;
      if (e == EEXIST || e == ENOTEMPTY)
        throw Failure{EXIT_IO,
                      dir.string() + " appeared while the import ran: it is left as it is"};
      throw Failure{EXIT_IO, "cannot rename " + path_.string() + " to " + dir.string() + ": " +
                                 std::strerror(e)};
    }
    path_.clear();
  }

 private:
  fs::path path_;
};

// Records written through a layout into a string, each with CR LF.
class TextSink final : public records::detail::BufferedSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}
  void put(std::string_view record) override {
    out_.append(record);
    out_.append("\r\n");
  }

 private:
  std::string& out_;
};

// ---------------------------------------------------------------------------
// The control file, written by the walk that reads it

// Writes each record of the walk: the label in the label columns, each
// value from the first column of its field. Reals are written as given in
// `reals` (by the value they fill).
class ControlWriter {
 public:
  // The map is keyed by the address of each float within the RunParameters being walked, so it
  // must be built from that very object and not from a copy of it.
  ControlWriter(std::string& text, const std::map<const float*, std::string>& reals)
      : text_(text), reals_(reals) {}

  void value(const Layout& layout, const char* label, Item item) {
    record(layout, {label}, {item});
  }
  void entry(const Layout& layout, std::int32_t, std::initializer_list<const char*> labels,
             std::initializer_list<Item> items) {
    record(layout, labels, items);
  }
  [[noreturn]] void reject(std::initializer_list<Value>) {
    throw std::logic_error("the importer's run parameters are out of the program's limits");
  }

 private:
  static std::string label_word(std::string_view label) {
    std::string w(label.substr(0, label.find_first_of("=( ")));
    return w;
  }

  // Builds one line, reads it back through the same layout and adds it to the text if every value
  // returns unchanged. Labels, items and spans run in step, one of each per field.
  void record(const Layout& layout, std::initializer_list<const char*> labels,
              std::initializer_list<Item> items) {
    const std::vector<Span> spans = spans_of(layout);
    std::string line;
    std::size_t k = 0;
    const char* const* label = labels.begin();
    for (const Item& item : items) {
      const Span s = spans[k];
      std::string value;
      switch (item.kind()) {
        case Item::Kind::Integer:
          value = std::to_string(item.integer());
          break;
        case Item::Kind::Real:
          // at() throws for a real that is missing from the map, so a float newly added to the
          // control file cannot go out without its text.
          value = reals_.at(&item.real());
          break;
        case Item::Kind::Text:
          value = std::string(dos_name(item.text()));
          break;
      }
      if (static_cast<int>(value.size()) > s.width)
        throw std::logic_error("a control value does not fit its field");
      // The label before the field, in the columns the layout skips.
      const std::string word = label_word(*label++);
      // The first label starts in column 1, a later one two columns after the end of the field
      // before it, and one blank stays before the value. With a field ending in column 10 and the
      // next starting in 20, the label may take columns 12 to 18, so a longer word is cut to 7
      // characters.
      const int from = k == 0 ? 1 : spans[k - 1].last() + 2;
      line.resize(static_cast<std::size_t>(s.column - 1), ' ');
      line.replace(
          static_cast<std::size_t>(from - 1),
          std::min<std::size_t>(word.size(), static_cast<std::size_t>(s.column - from - 1)),
          word.substr(0, static_cast<std::size_t>(s.column - from - 1)));
      line += value;
      ++k;
    }
    // What the program reads back must be what was meant.
    std::vector<std::int32_t> ints(items.size());
    std::vector<float> reals(items.size());
    std::vector<std::string> texts;
    // The items in back refer to these elements and read_one() fills them through that link, so
    // the storage must not move: the number vectors have their full size from the start, and the
    // strings get room for all before the first is added.
    texts.reserve(items.size());
    std::vector<Item> back;
    k = 0;
    for (const Item& item : items) {
      if (item.kind() == Item::Kind::Integer) back.emplace_back(ints[k]);
      if (item.kind() == Item::Kind::Real) back.emplace_back(reals[k]);
      if (item.kind() == Item::Kind::Text) {
        texts.emplace_back(item.text().size(), ' ');
        back.emplace_back(texts.back());
      }
      ++k;
    }
    const auto outcome = read_one(layout, back, line);
    k = 0;
    std::size_t t = 0;
    bool same = outcome.result == records::ReadResult::ok;
    for (const Item& item : items) {
      if (item.kind() == Item::Kind::Integer) same = same && ints[k] == item.integer();
      // Exact comparison of floats is meant: set_reals() took the parameters from the very texts
      // written here, so the same text must give the same float.
      if (item.kind() == Item::Kind::Real) same = same && reals[k] == item.real();
      if (item.kind() == Item::Kind::Text) same = same && texts[t++] == item.text();
      ++k;
    }
    if (!same) throw std::logic_error("a control record does not read back as written: " + line);
    line.erase(line.find_last_not_of(' ') + 1);
    text_ += line + "\r\n";
  }

  std::string& text_;
  const std::map<const float*, std::string>& reals_;
};

// ---------------------------------------------------------------------------
// Stations

// What the import keeps of a station after its data file is written.
struct Station {
  std::string id;
  std::int64_t number = 0;
  std::string name;  // at most 18 bytes
  float latitude = 0, longitude = 0, elevation = 0;
  std::int32_t first = 0, last = 0;              // the data file's first and last record
  // Bit 0 is January and bit 11 December. Element 0 belongs to the year first, and both vectors
  // have last - first + 1 elements, years without a value included.
  std::vector<std::uint16_t> present, negative;  // per year from `first`: a bit per month
  fs::path staged;

  bool has(std::int32_t year, int month) const {
    if (year < first || year > last) return false;
    return (present[static_cast<std::size_t>(year - first)] >> (month - 1)) & 1;
  }
  int years_with(int month, std::int32_t from, std::int32_t to) const {
    int n = 0;
    for (std::int32_t y = std::max(from, first); y <= std::min(to, last); ++y)
      n += has(y, month) ? 1 : 0;
    return n;
  }
  // Looks back from the last year of the file. 0 stands for no value in that month at all, and
  // build_month() passes over such a station.
  std::int32_t last_with(int month) const {
    for (std::int32_t y = last; y >= first; --y)
      if (has(y, month)) return y;
    return 0;
  }
};

// The series of a station as the run assembles it from its data file.
Series series_of(const Station& s, int month, const RunParameters& P) {
  // Only the presence and the sign of each value were kept from the data file, so the series
  // carries 1, -1 or the missing marker in place of the readings. A rule that needed the size of a
  // value could not be run on it.
  Series x;
  x.IYFST = std::max(s.first, P.NFIRST);
  x.IYLST = std::min(s.last, P.ILAST + P.NYWOLB - 1);
  const float marker = reading_marker(XMISS);
  for (std::int32_t y = x.IYFST; y <= x.IYLST; ++y) {
    const bool negative = (s.negative[static_cast<std::size_t>(y - s.first)] >> (month - 1)) & 1;
    x.DAT.push_back(s.has(y, month) ? (negative ? -1.0f : 1.0f) : marker);
  }
  return x;
}

int variable_of(const std::string& element) {
  static const std::map<std::string, int> CODES = {{"TAVG", 1}, {"TMAX", 1}, {"TMIN", 1},
                                                   {"TG", 1},   {"TN", 1},   {"TX", 1},
                                                   {"PRCP", 2}, {"RR", 2},   {"PP", 3}};
  const auto it = CODES.find(element);
  return it == CODES.end() ? 0 : it->second;
}

// One object serves one import, and its steps build on each other: run() sets the folders first,
// take() fills the stations and settles the variable, numbering() needs all the stations, and
// set_reals() must come before write_run(), which uses its texts.
class Import {
 public:
  Import(const ImportOptions& o, std::ostream& out) : o_(o), out_(out) {}

  int run() {
    dir_ = fs::absolute(o_.dir).lexically_normal();
    // A name given with a trailing slash, such as "out/", has an empty last part after
    // normalizing; its parent path is the same folder without the slash.
    if (dir_.filename().empty()) dir_ = dir_.parent_path();
    std::error_code ec;
    // symlink_status() does not follow a link, so a link that leads nowhere also counts as
    // existing.
    if (fs::symlink_status(dir_, ec).type() != fs::file_type::not_found)
      usage_error(
          o_.dir.string() +
          " exists already: wolb2-import makes a new folder; give another name, or remove it");
    if (!fs::is_directory(dir_.parent_path(), ec))
      usage_error("the folder " + dir_.parent_path().string() + " for " + o_.dir.string() +
                  " does not exist");
    // Lives until the end of run(): each throw or return below passes its destructor, which
    // removes whatever was not renamed.
    TemporaryFolder temporary(dir_);
    tmp_ = temporary.path();
    // The stage lies within the temporary folder so that place() can link from it on the same file
    // system, and so that it goes with the folder on failure.
    stage_ = tmp_ / ".stage";
    make_folder(stage_);

    read_stations();
    for (const std::string& id : o_.select)
      if (!selection_.found.count(id))
        usage_error("--select " + id + ": the input has no station of that id");
    if (stations_.empty())
      throw InputError(o_.inputs.front(), 0, "no station with a value: nothing to import");
    numbering();

    std::vector<std::string> runs;
    std::string table =
        "id,station,name,latitude,longitude,elevation,first_year,last_year,month,run,file,note\r\n";
    const bool several = o_.months.size() > 1;
    for (int month : o_.months) build_month(month, several, runs, table);
    if (runs.empty())
      throw InputError(o_.inputs.front(), 0, "no station can be forecast: nothing to import");
    write_new_file(tmp_ / "stations.csv", table);
    if (runs.size() > 1 || runs.front() != ".") {
      std::string list;
      // The list names the runs under their final folder, since the temporary name is gone after
      // the rename.
      for (const std::string& r : runs) list += (dir_ / r).string() + "\n";
      write_new_file(tmp_ / "runs.txt", list);
    }
    // The stage must go before the check and the rename, or it would be part of the result. Files
    // linked from it keep their content under their second name.
    std::error_code rm;
    fs::remove_all(stage_, rm);
    if (rm) throw Failure{EXIT_IO, "cannot remove " + stage_.string() + ": " + rm.message()};

    // The folder is what the check says of it.
    poll();
    Findings findings;
    CheckCounts counts;
    check_folder(tmp_, findings, counts);
    // Warnings stop the import as errors do. The findings are printed before the throw, because
    // the exception carries a single message and the temporary folder is gone afterwards.
    if (findings.errors() + findings.warnings() > 0) {
      for (const Finding& f : findings.shown()) print(out_, f);
      throw InputError(
          o_.inputs.front(), 0,
          "wolb2-check finds the imported folder not clean (above); nothing is written");
    }
    temporary.put_in_place(dir_);
    out_ << "checked: " << counts.run_folders
         << (counts.run_folders == 1 ? " run folder, " : " run folders, ") << counts.stations
         << " stations, no errors, no warnings\n";
    if (runs.size() == 1 && runs.front() == ".") {
      out_ << "wrote " << o_.dir.string() << ": run it with  wolb2 -C " << o_.dir.string() << '\n';
    } else {
      out_ << "wrote " << o_.dir.string() << " with " << runs.size() << " run folders listed in "
           << (o_.dir / "runs.txt").string()
           << ": run them with\n  parallel wolb2 -C {} :::: " << (o_.dir / "runs.txt").string()
           << '\n';
    }
    return EXIT_OK;
  }

 private:
  void read_stations() {
    selection_.ids = o_.select;
    const auto sink = [this](SourceStation&& s) { take(std::move(s)); };
    if (o_.format == "ghcnm") read_ghcnm(o_.inventory, o_.inputs.front(), selection_, sink);
    if (o_.format == "ecad") read_ecad(o_.stations, o_.inputs, selection_, sink);
    if (o_.format == "csv") read_csv(o_.stations, o_.inputs.front(), selection_, sink);
    out_ << "read " << read_ << " stations from " << o_.inputs.front().string()
         << (o_.inputs.size() > 1 ? " and " + std::to_string(o_.inputs.size() - 1) + " more files"
                                  : "")
         << "; " << stations_.size() << " with values\n";
  }

  // A station from the source: its values checked against the variable's
  // limit, its data file written to the stage, what the runs need kept.
  void take(SourceStation&& s) {
    poll();
    ++read_;
    // The first station settles the variable for the whole import; later ones are tested against
    // the same limit, whatever their element.
    if (variable_ == 0) {
      variable_ = o_.variable != 0 ? o_.variable : variable_of(s.element);
      if (variable_ == 0)
        usage_error(
            "the values are " + s.element +
            ": give --variable (1 temperature, 2 precipitation, 3 pressure, 4 or 5 others)");
    }
    const float limit = VALMAX[static_cast<std::size_t>(variable_ - 1)];
    static const Layout MONTHLY(MONTHLY_LAYOUT);
    static const std::vector<Span> spans = spans_of(MONTHLY);

    // The years that hold a value.
    std::int32_t first = 0, last = 0;
    // Finds the first and last year with any value. Empty years at either end are dropped, while
    // those between stay in the file as rows of missing values. Year 0 serves as "none yet".
    for (std::size_t i = 0; i < s.years.size(); ++i) {
      for (const Reading& r : s.years[i]) {
        if (!r.present()) continue;
        const auto y = static_cast<std::int32_t>(s.first_year + static_cast<std::int32_t>(i));
        if (first == 0) first = y;
        last = y;
      }
    }
    // Such a station is counted in read_ but gets no file, no place in stations_ and so no row in
    // stations.csv.
    if (first == 0) return;

    Station st;
    st.id = s.id;
    st.number = s.number;
    st.name = cut_utf8(s.name, 18);
    st.latitude = s.latitude;
    st.longitude = s.longitude;
    st.elevation = s.elevation;
    st.first = first;
    st.last = last;
    st.present.assign(static_cast<std::size_t>(last - first + 1), 0);
    st.negative.assign(st.present.size(), 0);

    std::string text;
    text.reserve(st.present.size() * 118);
    // Kept by calendar month for the second pass below. The pointers lead into s, which lives to
    // the end of this call.
    std::array<std::vector<float>, 12> valid;
    std::array<std::vector<std::pair<float, const Reading*>>, 12> month_values;
    for (std::int32_t y = first; y <= last; ++y) {
      const auto& months = s.years[static_cast<std::size_t>(y - s.first_year)];
      std::string line = right(std::to_string(y), spans[0].width);
      for (std::size_t m = 0; m < 12; ++m) {
        const Reading& r = months[m];
        if (!r.present()) {
          line += right(MISSING, spans[m + 1].width);
          continue;
        }
        const std::string value = reading_text(r);
        if (static_cast<int>(value.size()) > spans[m + 1].width)
          throw InputError(s.file, r.line,
                           "the value " + value + " has more digits than the " +
                               std::to_string(spans[m + 1].width) +
                               " columns of a data field hold");
        // The value is tested as it reads from this field, rounding to float included, not as the
        // source gave it.
        const float x = reads_as(value, spans[m + 1].digits);
        if (x >= limit || x > XMISS) {
          char lim[32];
          std::snprintf(lim, sizeof lim, "%.1f", static_cast<double>(std::min(limit, XMISS)));
          throw InputError(s.file, r.line,
                           "the " + month_name(static_cast<int>(m + 1)) + " value " + value +
                               " of station " + s.id + " (" + std::to_string(y) +
                               ") is at or above " + lim + ", above which variable code " +
                               std::to_string(variable_) + " takes a reading as missing" +
                               (variable_ == 1 ? ": temperatures go in degrees C"
                                               : ": check the units, or --variable"));
        }
        // m counts from 0, so March sets 1 << 2 = 4, the bit that has() looks up with month - 1 =
        // 2.
        st.present[static_cast<std::size_t>(y - first)] |= static_cast<std::uint16_t>(1u << m);
        if (x < 0.0f)
          st.negative[static_cast<std::size_t>(y - first)] |= static_cast<std::uint16_t>(1u << m);
        valid[m].push_back(x);
        month_values[m].emplace_back(x, &r);
        line += right(value, spans[m + 1].width);
      }
      text += line + "\r\n";
    }
    // Whether a value looks like a missing code is judged against all the station's values of the
    // same calendar month, so this waits until every year has been gone through.
    for (std::size_t m = 0; m < 12; ++m) {
      for (const auto& [x, r] : month_values[m]) {
        const std::string value = reading_text(*r);
        if (looks_like_missing_code(value, x, valid[m]))
          throw InputError(s.file, r->line,
                           "the " + month_name(static_cast<int>(m + 1)) + " value " + value +
                               " of station " + s.id +
                               " looks like a missing code, far from the station's other values: "
                               "give a missing value as missing");
      }
    }
    // The number is one more than the stations kept so far, so the first file is 1.DAT; the name
    // is made before push_back() changes the count.
    st.staged = stage_ / (std::to_string(stations_.size() + 1) + ".DAT");
    write_new_file(st.staged, text);
    stations_.push_back(std::move(st));
  }

  // Station numbers that fit the header's 8 columns: ECA&D's and numeric
  // CSV ids as they are, other ids 1, 2, ... in their order.
  void numbering() {
    bool own = o_.format == "ecad";
    if (o_.format == "csv") {
      own = true;
      std::set<std::int64_t> numbers;
      for (Station& s : stations_) {
        std::int64_t v = 0;
        const auto r = std::from_chars(s.id.data(), s.id.data() + s.id.size(), v);
        // All or nothing: one id that is not a number, is out of range or repeats a number ends
        // the loop. "7" and "007" are both 7 and clash. Numbers already set are overwritten below.
        if (r.ec != std::errc() || r.ptr != s.id.data() + s.id.size() || v < 0 || v > 99999999 ||
            !numbers.insert(v).second) {
          own = false;
          break;
        }
        s.number = v;
      }
      if (!own)
        out_ << "the station ids are not all distinct numbers of up to 8 digits: stations are "
                "numbered 1, 2, ... (stations.csv maps them)\n";
    }
    if (!own)
      for (std::size_t i = 0; i < stations_.size(); ++i)
        stations_[i].number = static_cast<std::int64_t>(i + 1);
    for (const Station& s : stations_)
      if (s.number > 99999999)
        throw InputError(
            o_.inputs.front(), 0,
            "the station number " + std::to_string(s.number) + " does not fit 8 columns");
  }

  // The run parameters of a month: the origins up to the last data year.
  RunParameters parameters(int month, std::int32_t last_year, std::int32_t first_year) {
    // IFIRST and ILAST are one year after the first and last origin. With data up to 2020, a lead
    // of 1 and no --forecast-from, the first origin is 1990, IFIRST 1991, ILAST 2021 and NLAST
    // 2020.
    RunParameters P;
    P.IVAR = variable_;
    P.MONTH = month;
    P.NYWOLB = o_.lead;
    P.ILAST = last_year + 1;  // the last origin is the last data year
    const std::int32_t origin = o_.forecast_from.value_or(last_year - 30);
    if (origin > last_year)
      usage_error("--forecast-from " + std::to_string(origin) + " is after the last data year " +
                  std::to_string(last_year) + " of " + month_name(month));
    P.IFIRST = origin + 1;
    // The last origin forecasts NYWOLB years ahead, so the series runs on past the data: with
    // ILAST 2021 and a lead of 3 it ends in 2023. Its length is held to MAXDAT by moving NFIRST
    // up, which drops the oldest years.
    const std::int32_t series_last = P.ILAST + P.NYWOLB - 1;
    P.NFIRST = std::max(first_year, series_last - MAXDAT + 1);
    if (P.NFIRST > origin)
      usage_error("--forecast-from " + std::to_string(origin) + ": the series up to " +
                  std::to_string(series_last) + " would hold more than " + std::to_string(MAXDAT) +
                  " years; forecast from " + std::to_string(series_last - MAXDAT + 2) +
                  " or later");
    P.NLAST = last_year;
    P.I343 = 0;
    P.NTREND = o_.trend;
    P.NFREQ = static_cast<std::int32_t>(o_.freqs.size());
    return P;
  }

  void build_month(int month, bool several_months, std::vector<std::string>& runs,
                   std::string& table) {
    const std::string mname = month_name(month);
    std::int32_t last_year = 0, first_year = 9999;
    for (const Station& s : stations_) {
      // last_year comes from this month's values but first_year from the whole data file, so this
      // month's own values may start later than first_year.
      const std::int32_t l = s.last_with(month);
      if (l == 0) continue;
      last_year = std::max(last_year, l);
      first_year = std::min(first_year, s.first);
    }
    if (last_year == 0) {
      out_ << mname << ": no station has a value: no run\n";
      return;
    }
    RunParameters P = parameters(month, last_year, first_year);
    set_reals(P);
    if (o_.periods) set_periods(P, *o_.periods);

    // The stations the run can forecast without a stop or a surprise.
    std::vector<const Station*> kept;
    std::map<std::string, std::pair<int, std::string>> left_out;  // by reason: count, an example
    // Counts the station under its kind, keeps the first reason as the example for the report, and
    // gives the station a row with empty run and file columns.
    const auto leave_out = [&](const Station& s, const std::string& kind, std::string why) {
      // What the check would say, without its advice on the control file.
      if (const auto end = why.find(". "); end != std::string::npos) why.resize(end);
      auto& [n, example] = left_out[kind];
      if (n++ == 0) example = why;
      table += row(s, month, "", "", "left out: " + why);
    };
    for (const Station& s : stations_) {
      poll();
      if (s.last_with(month) == 0) continue;
      const int years = s.years_with(month, s.first, s.last);
      if (years < o_.min_years) {
        leave_out(s, "min-years",
                  std::to_string(years) + " years with a " + mname +
                      " value, fewer than --min-years " + std::to_string(o_.min_years));
        continue;
      }
      const auto findings = series_findings(P, series_of(s, month, P), mname);
      if (!findings.empty()) {
        leave_out(s, findings.front().kind, findings.front().message);
        continue;
      }
      kept.push_back(&s);
    }
    // Rounded up: MAXSTA stations make one run, MAXSTA + 1 make two, and none make 0.
    const std::size_t groups = (kept.size() + MAXSTA - 1) / MAXSTA;
    out_ << mname << ": " << kept.size() << " stations";
    if (groups > 1) out_ << " in " << groups << " runs of at most " << MAXSTA;
    out_ << "; forecasts from " << P.IFIRST - 1 << " to " << P.ILAST - 1 << " (IFIRST " << P.IFIRST
         << ", ILAST " << P.ILAST << "), " << P.NYWOLB << (P.NYWOLB == 1 ? " year" : " years")
         << " ahead; series from " << P.NFIRST;
    if (P.NFIRST > first_year)
      out_ << " (the span cut to " << MAXDAT << " years: the years " << first_year << "-"
           << P.NFIRST - 1 << " are left out)";
    out_ << '\n';
    for (const auto& [kind, what] : left_out)
      out_ << "  left out " << what.first << (what.first == 1 ? " station" : " stations")
           << ", such as: " << what.second << '\n';
    if (kept.empty()) return;

    // Group numbers are padded to one width within a month so that the names sort in order: g01 to
    // g99, or g001 onwards from 100 groups.
    const int width = groups >= 100 ? 3 : 2;
    // Runs in a row with the same sub-periods, said once.
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> spans;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::vector<const Station*> group(
          kept.begin() + static_cast<long>(g * MAXSTA),
          kept.begin() + static_cast<long>(std::min(kept.size(), (g + 1) * MAXSTA)));
      std::string name;
      // A name holds what must be told apart: "." for one month in one run, "m03" for March among
      // several months, "g02" for the second of several groups, "m03-g02" for both.
      if (several_months) name = (month < 10 ? "m0" : "m") + std::to_string(month);
      if (groups > 1) {
        std::string n = std::to_string(g + 1);
        n.insert(0, static_cast<std::size_t>(std::max(0, width - static_cast<int>(n.size()))), '0');
        name += (name.empty() ? "g" : "-g") + n;
      }
      // A copy for each group, so that the sub-periods of one do not carry over to the next.
      RunParameters G = P;
      if (!o_.periods) set_periods(G, covered_normals(group, month, G));
      const std::string run = name.empty() ? std::string(".") : name;
      write_run(run, G, group, month, table);
      runs.push_back(run);
      std::string periods;
      for (int i = 0; i < G.NSTATS; ++i)
        periods += " " + std::to_string(G.KFIRST[static_cast<std::size_t>(i)]) + "-" +
                   std::to_string(G.KLAST[static_cast<std::size_t>(i)]);
      if (periods.empty()) periods = " none (no WMO normal that every station covers)";
      // A new entry starts when the periods change; otherwise the last one's end moves on to this
      // run. If g01 and g02 share their periods and g03 differs, the report has one line for g01
      // to g02 and one for g03.
      if (spans.empty() || spans.back().second != periods) spans.push_back({{run, run}, periods});
      spans.back().first.second = run;
    }
    for (const auto& [runs_of, periods] : spans) {
      const auto& [from, to] = runs_of;
      out_ << "  "
           << (from == "."  ? std::string("sub-periods")
               : from == to ? from + ": sub-periods"
                            : from + " to " + to + ": sub-periods")
           << periods << '\n';
    }
  }

  // The reals of the control file as written (as many decimals as fit
  // their field), and as the program reads them back.
  void set_reals(RunParameters& P) {
    const Span s = spans_of(control_layouts().real).front();
    const auto text = [&](double value, const std::string& what) {
      const auto t = real_field(value, s.width, s.digits);
      if (!t)
        usage_error(what + ": the value does not fit the " + std::to_string(s.width) +
                    " columns of its record");
      return *t;
    };
    expon_text_ = text(o_.expon, "--expon");
    // Called for each month, so the texts of the month before are dropped first.
    freq_texts_.clear();
    for (double f : o_.freqs) freq_texts_.push_back(text(f, "--freq"));
    // The parameters take what the written text reads as, not the option's double; ControlWriter
    // compares the two exactly and would refuse any difference.
    P.EXPON = reads_as(expon_text_, s.digits);
    P.EXPTRD = reads_as(EXPTRD_TEXT, s.digits);
    P.FACTOR = reads_as(FACTOR_TEXT, s.digits);
    for (std::size_t i = 0; i < freq_texts_.size(); ++i) {
      P.FREQ[i] = reads_as(freq_texts_[i], s.digits);
      // Two options can differ as doubles and still meet in one float after being cut to the
      // field, so the test is made on the values as read.
      for (std::size_t j = 0; j < i; ++j)
        if (P.FREQ[j] == P.FREQ[i])
          usage_error("--freq: two frequencies read as the same " + freq_texts_[i]);
    }
  }

  // Fills the first NSTATS places. The count stays within MAXSTATS through the test in
  // import_options() or, for the normals, through the four entries of NORMALS.
  static void set_periods(RunParameters& P, const std::vector<std::pair<int, int>>& periods) {
    P.NSTATS = static_cast<std::int32_t>(periods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
      P.KFIRST[i] = periods[i].first;
      P.KLAST[i] = periods[i].second;
    }
  }

  static std::vector<std::pair<int, int>> covered_normals(const std::vector<const Station*>& group,
                                                          int month, const RunParameters& P) {
    std::vector<std::pair<int, int>> periods;
    for (const auto& normal : NORMALS) {
      const int from = normal.first;
      const int to = normal.second;
      // A normal must lie wholly within the series and the data years: with data up to 2019,
      // 1991-2020 is passed over however many values it has.
      if (from < P.NFIRST || to > P.NLAST) continue;
      const bool all = std::all_of(group.begin(), group.end(), [&](const Station* s) {
        return s->years_with(month, from, to) >= NORMAL_YEARS_NEEDED;
      });
      if (all) periods.emplace_back(from, to);
    }
    return periods;
  }

  // The fields follow the order of the heading that run() puts first in the table, so the two must
  // change together. The source's id comes first, the number used in the run second.
  std::string row(const Station& s, int month, const std::string& run, const std::string& file,
                  const std::string& note) {
    const auto f = [](float v, int d) { return fixed(v, d); };
    return csv_field(s.id) + "," + std::to_string(s.number) + "," + csv_field(s.name) + "," +
           f(s.latitude, 4) + "," + f(s.longitude, 4) + "," + f(s.elevation, 1) + "," +
           std::to_string(s.first) + "," + std::to_string(s.last) + "," + std::to_string(month) +
           "," + csv_field(run) + "," + csv_field(file) + "," + csv_field(note) + "\r\n";
  }

  void write_run(const std::string& name, RunParameters P, const std::vector<const Station*>& group,
                 int month, std::string& table) {
    poll();
    const fs::path run = name == "." ? tmp_ : tmp_ / name;
    if (name != ".") make_folder(run);
    make_folder(run / "WOLB");
    make_folder(run / "DATA");
    // The keys are addresses within this function's own copy of P, the same object that is passed
    // to the walk below.
    std::map<const float*, std::string> reals = {
        {&P.EXPON, expon_text_}, {&P.EXPTRD, EXPTRD_TEXT}, {&P.FACTOR, FACTOR_TEXT}};
    for (std::size_t i = 0; i < freq_texts_.size(); ++i) reals[&P.FREQ[i]] = freq_texts_[i];

    P.NSTA = static_cast<std::int32_t>(group.size());
    static const Layout HEADER(records::result::HEADER_COPY);
    std::string header;
    TextSink sink(header);
    for (std::size_t k = 0; k < group.size(); ++k) {
      const Station& s = *group[k];
      char number[16];
      // Files are numbered anew from 001 in each run. "DATA\001.DAT" fills the 12 characters of
      // its name exactly; the number must stay within three digits, since 12 - file.size() is
      // unsigned and cannot go below zero.
      std::snprintf(number, sizeof number, "%03d", static_cast<int>(k + 1));
      const std::string file = "DATA\\" + std::string(number) + ".DAT";
      P.FILDAT[k] = file + std::string(12 - file.size(), ' ');
      place(s.staged, run / "DATA" / (std::string(number) + ".DAT"));
      // take() cut the name to 18 bytes, which keeps this subtraction from going below zero. The
      // padding counts bytes, not characters, and the string must outlive the view of it in
      // values.
      std::string station_name = s.name + std::string(18 - s.name.size(), ' ');
      const Value values[] = {static_cast<std::int32_t>(s.number),
                              s.first,
                              s.last,
                              s.latitude,
                              s.longitude,
                              s.elevation,
                              std::string_view(station_name)};
      records::detail::write_records(HEADER, values, sink);
      table += row(s, month, name, file, "");
    }
    P.FILHDR = std::string(HEADER_NAME) + std::string(30 - HEADER_NAME.size(), ' ');
    P.FILTIM = std::string(30, ' ');
    P.MODEL = std::string(MODEL) + std::string(8 - MODEL.size(), ' ');
    std::string control;
    ControlWriter writer(control, reals);
    // The walk that reads a control file runs here with the writer as its source: where a reader
    // would fill P, the writer takes the values from it. So P must be complete by now, file names
    // and station count included.
    read_control_records(writer, P);
    write_new_file(run / "WOLB" / "WOLB.NL", control);
    write_new_file(run / "WOLB" / "STATIONS.HDR", header);
  }

  // A reference: the options must outlive the object, as they do in import_command().
  const ImportOptions& o_;
  std::ostream& out_;
  fs::path dir_, tmp_, stage_;
  Selection selection_;
  std::vector<Station> stations_;
  long read_ = 0;
  int variable_ = 0;
  std::string expon_text_;
  std::vector<std::string> freq_texts_;
};

}  // namespace

// Does no more than set the flag; the import stops at its next poll() and cleans up by unwinding
// from there.
void interrupt_import() { interrupted.store(true, std::memory_order_relaxed); }

int import_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Clears what an earlier interruption in the same process may have left, or this import would
  // stop at its first poll().
  interrupted.store(false);
  // The order of the handlers matters: bad_alloc is a std::exception and must be caught before it.
  // A Failure is not one, so it passes through with its own status. By the time a handler runs,
  // Import::run() has been unwound and the temporary folder removed.
  return run_command(IMPORT, args, out, err, [](const Options& given, Steps&, std::ostream& out) {
    try {
      const ImportOptions o = import_options(given);
      Import imp(o, out);
      return imp.run();
    } catch (const InputError& e) {
      throw Failure{EXIT_INPUT,
                    e.file + (e.line > 0 ? ':' + std::to_string(e.line) : "") + ": " + e.what()};
    } catch (const Interrupted&) {
      throw Failure{EXIT_INTERRUPTED, "interrupted; nothing is written"};
    } catch (const std::bad_alloc&) {
      throw Failure{EXIT_IO, "out of memory; nothing is written"};
    } catch (const std::exception& e) {
      throw Failure{EXIT_IO, std::string("internal error: ") + e.what() + "; nothing is written"};
    }
  });
}

}  // namespace wolb2::tools
