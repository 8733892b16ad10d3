// Helpers of the tools' tests: forecast output files written by the program
// itself (the fixture network's, and runs of small generated networks),
// their lines, scratch folders and files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "tests/tools/output_file_builder.h"

namespace wolb2::tools::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The output file of the fixture network (tests/fixtures/network): four
// stations, March from 1981 to 1984 with two years forecast, two
// sub-periods, two frequencies and no trend predictor. RIVER MOUTH
// (10002) is skipped by the last-year test; SOUTH RIDGE FARM X's number
// 1234567 overflows the START record's field.
inline std::string network_file() {
  return read_file(std::string(WOLB2_SOURCE_DIR) +
                   "/tests/fixtures/network/expected/out/T0300000.FST");
}

// A small forecast output file made for the verification's figures worked
// out by hand: three stations, origins 1973 to 1975, NYWOLB = 2, one
// frequency and the five-year predictor. TESTDORF (1234): its 1976 is
// missing (100099.0) and 1977 lies after its data (100009.0); three
// coefficients. ZWEITHAUSEN (5678): the five-year predictor dropped (two
// coefficients), 1975 missing (no origin there), the forecast for 1976
// from 1974 not a number. KURZ (9999): skipped by the last-year test.
// I343 (0: the thirds) chooses the class limits the file says it has.
inline std::string small_file(int i343 = 0) {
  using B = OutputFileBuilder;
  const auto station = [](int number, const char* name, int first, int last,
                          std::vector<float> values) {
    B::Station s;
    s.number = number, s.name = name, s.first = first, s.last = last;
    s.values = std::move(values);
    return s;
  };
  B::Station testdorf =
      station(1234, "TESTDORF", 1971, 1976, {10.5f, 9.5f, 10.0f, 11.5f, 9.5f, 100099.0f});
  testdorf.series = {10.5f, 1.0f, 10.4f, 9.8f, 11.1f};
  testdorf.periods = {{{1971, 1973}, {10.0f, 0.8f, 10.0f, 9.5f, 10.5f}}};
  testdorf.origins = {
      {{10.0f, 0.9f, 10.0f, 9.0f, 11.0f}, 10.0f, 0.9f, {0.5f, -0.25f, 0.125f}, {10.5f, 10.0f}},
      {{10.5f, 0.9f, 10.5f, 9.5f, 11.5f}, 10.5f, 0.9f, {0.5f, -0.25f, 0.125f}, {10.0f, 11.0f}},
      {{10.3f, 0.9f, 10.3f, 9.6f, 11.0f}, 10.3f, 0.9f, {0.5f, -0.25f, 0.125f}, {10.2f, 10.4f}}};
  B::Station zweithausen =
      station(5678, "ZWEITHAUSEN", 1971, 1976, {19.0f, 21.0f, 20.0f, 22.0f, 100099.0f, 21.0f});
  zweithausen.series = {20.6f, 1.1f, 21.0f, 20.0f, 21.0f};
  zweithausen.periods = {{{1971, 1973}, {20.0f, 0.8f, 20.0f, 19.5f, 20.5f}}};
  zweithausen.five_year_dropped = true;
  zweithausen.origins = {
      {{20.0f, 0.9f, 20.0f, 19.0f, 21.0f}, 20.0f, 0.9f, {0.5f, -0.25f}, {21.5f, 20.7f}},
      {{20.4f, 0.9f, 20.4f, 19.2f, 21.2f}, 20.4f, 0.9f, {0.5f, -0.25f}, {20.0f, B::NaN}}};
  const B::Station kurz = station(9999, "KURZ", 1901, 1950, std::vector<float>(50, 10.0f));
  B::Run run;
  run.i343 = i343;
  return B().build(run, {testdorf, zweithausen, kurz});
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

inline std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// A fresh folder for one test, removed when the test ends.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
    path_ = std::filesystem::temp_directory_path() /
            ("wolb2-tools-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A CSV table's text with its CR LF line ends shown as LF, for comparing.
inline std::string table(const std::filesystem::path& p) {
  std::string s = read_file(p), out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// A small network run by the program: its control settings, and stations
// whose data are made from the year (a cycle and a trend), with chosen
// years absent from the file or invalid.
struct NetworkRun {
  int ivar = 1, month = 7, ifirst = 1981, ilast = 1986, nywolb = 2, nfirst = 1951;
  std::vector<std::pair<int, int>> periods = {{1951, 1970}};
  int i343 = 0, ntrend = 1;
  std::string expon = "0.", factor = "1.";
  std::vector<std::string> freqs = {".0909"};
  struct Station {
    int number, first, last;
    std::string name;
    std::vector<int> absent = {}, invalid = {};
    double base = 15.0;                                      // level of the values
    std::vector<std::pair<int, std::string>> readings = {};  // the month's field of these years
  };
  std::vector<Station> stations = {
      {6101, 1951, 1990, "ERSTDORF", {}, {1983}},
      {6102, 1956, 1990, "ZWEITBACH", {1960}, {}},
      {6103, 1951, 1975, "KURZHAUSEN", {}, {}},
  };

  struct Result {
    int status;
    std::string output, console, errors;
  };

  // Writes the network into `dir` and runs the program there.
  Result run(const std::filesystem::path& dir) const {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "WOLB");
    fs::create_directories(dir / "DATA");
    std::ostringstream c;
    const auto value = [&](const char* label, const std::string& v) {
      c << label << std::string(7 - std::string(label).size(), ' ') << v << "\n";
    };
    const auto integer = [&](const char* label, int v) { value(label, std::to_string(v)); };
    integer("IVAR", ivar);
    integer("MONTH", month);
    integer("IFIRST", ifirst);
    integer("ILAST", ilast);
    integer("NYWOLB", nywolb);
    integer("NFIRST", nfirst);
    integer("NLAST", ilast + nywolb - 1);
    integer("NSTATS", static_cast<int>(periods.size()));
    for (const auto& [k1, k2] : periods) {
      char line[64];
      std::snprintf(line, sizeof line, "PERIOD %5d       %5d", k1, k2);
      c << line << "\n";
    }
    integer("I343", i343);
    integer("NTREND", ntrend);
    value("EXPON", expon);
    value("EXPTRD", "0.");
    value("FACTOR", factor);
    integer("NFREQ", static_cast<int>(freqs.size()));
    for (const auto& f : freqs) value("FREQ", f);
    integer("NSTA", static_cast<int>(stations.size()));
    for (std::size_t i = 0; i < stations.size(); ++i)
      value("FILDAT", "DATA\\S" + std::to_string(i + 1) + ".DAT");
    value("FILHDR", "C:\\WOLB\\STATIONS.HDR");
    value("FILTIM", "C:\\WOLB\\TIMES.DAT");
    value("MODEL", "TESTMODL");
    write_file(dir / "WOLB/WOLB.NL", c.str());

    std::string headers;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const Station& s = stations[i];
      char line[128];
      std::snprintf(line, sizeof line, "%8d     %4d     %4d %8.1f %8.1f%6d.%-18s\r\n", s.number,
                    s.first, s.last, 47.5, 8.5, 500, s.name.c_str());
      headers += line;
      std::string data;
      for (int y = s.first; y <= s.last; ++y) {
        if (std::find(s.absent.begin(), s.absent.end(), y) != s.absent.end()) continue;
        std::snprintf(line, sizeof line, "%8d", y);
        data += line;
        for (int m = 1; m <= 12; ++m) {
          double v =
              s.base + 0.1 * ((y * 37 + m * 11 + static_cast<int>(i) * 5) % 53) + 0.02 * (y - 1950);
          if (m == month && std::find(s.invalid.begin(), s.invalid.end(), y) != s.invalid.end())
            v = 99.0;
          std::snprintf(line, sizeof line, "%9.1f", v);
          for (const auto& [year, reading] : s.readings)
            if (m == month && year == y) std::snprintf(line, sizeof line, "%9s", reading.c_str());
          data += line;
        }
        data += "\r\n";
      }
      write_file(dir / ("DATA/S" + std::to_string(i + 1) + ".DAT"), data);
    }
    write_file(dir / "WOLB/STATIONS.HDR", headers);

    const Clock clock{[] { return DosDateTime{{1998, 3, 15}, {10, 42, 0, 0}}; }};
    std::ostringstream out, err;
    Result r;
    r.status = WOLB2(dir, clock, out, err);
    r.console = out.str();
    r.errors = err.str();
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".FST") r.output = read_file(e.path());
    return r;
  }
};

// A standard output that refuses every write, as a full disk or a reader
// that went away would.
class RefusingOutput : public std::ostream {
 public:
  RefusingOutput() : std::ostream(&refusing_) {}

 private:
  struct Refusing : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  } refusing_;
};

// A test case's name made of what GoogleTest allows: letters, digits and
// underscores.
inline std::string test_name(std::string_view text) {
  std::string name;
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace wolb2::tools::testing
