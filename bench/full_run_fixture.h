// Writes the folder of a generated run: the control file, the station
// header file and one data file per station. By default it is the
// full-capacity run: 350 stations, 200 years each, forecast with 14
// frequencies from about 170 origins per station. The tests generate
// smaller networks of the same kind, and networks whose stations differ
// from one another (see FullRun::varied).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace wolb2::bench {

struct FullRun {
  int stations = 350;
  int first_year = 1801;  // NFIRST; the data run to last_year
  int last_year = 2000;
  int IFIRST = 1831;  // origins 1830 .. 1998
  int ILAST = 1999;
  int NYWOLB = 2;
  int NFREQ = 14;  // the first NFREQ of fourteen frequencies
  int NTREND = 0;
  int I343 = 0;
  const char* EXPON = "1.";
  std::vector<std::array<int, 2>> periods = {{1851, 1900}, {1951, 2000}};
  // Stations that differ from one another: each begins up to 15 years after
  // first_year and ends up to 5 years before last_year; about one in twenty
  // ends before the forecast period (and is skipped with a warning); a few
  // years are absent from the files or hold invalid readings. Otherwise
  // every station holds every year from first_year to last_year.
  bool varied = false;
  unsigned seed = 1234;
};

// The name of station s's data file (1-based), under the folder DAT.
inline std::string full_run_data_file(int s) {
  char file[32];
  std::snprintf(file, sizeof file, "S%03d.DAT", s);
  return file;
}

inline void write_full_run_fixture(const std::filesystem::path& dir, const FullRun& f) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "WOLB");
  fs::create_directories(dir / "DAT");
  auto line = [](std::ofstream& out, const char* fmt, auto... v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, v...);
    out << buf << "\r\n";
  };

  {
    std::ofstream nl(dir / "WOLB" / "WOLB.NL", std::ios::binary);
    const char* freqs[] = {".03333", ".05", ".0625", ".08333", ".1",     ".125", ".14286",
                           ".16667", ".2",  ".25",   ".28571", ".33333", ".4",   ".45"};
    line(nl, "IVAR   %5d", 1);
    line(nl, "MONTH  %5d", 7);
    line(nl, "IFIRST %5d", f.IFIRST);
    line(nl, "ILAST  %5d", f.ILAST);
    line(nl, "NYWOLB %5d", f.NYWOLB);
    line(nl, "NFIRST %5d", f.first_year);
    line(nl, "NLAST  %5d", f.last_year);
    line(nl, "NSTATS %5d", int(f.periods.size()));
    for (const auto& p : f.periods) line(nl, "PERIOD %5d  TO   %5d", p[0], p[1]);
    line(nl, "I343   %5d", f.I343);
    line(nl, "NTREND %5d", f.NTREND);
    line(nl, "EXPON  %s", f.EXPON);
    line(nl, "EXPTRD %s", "1.");
    line(nl, "FACTOR %s", "1.");
    line(nl, "NFREQ  %5d", f.NFREQ);
    for (int k = 0; k < f.NFREQ && k < 14; ++k) line(nl, "FREQ   %s", freqs[k]);
    line(nl, "NSTA   %5d", f.stations);
    for (int s = 1; s <= f.stations; ++s) line(nl, "FILE   DAT\\%s", full_run_data_file(s).c_str());
    line(nl, "FILHDR %s", "c:\\WOLB\\STATIONS.HDR");
    line(nl, "FILTIM %s", "c:\\WOLB\\TIMES.DAT");
    line(nl, "MODEL  %s", "HARM14");
  }

  std::ofstream hdr(dir / "WOLB" / "STATIONS.HDR", std::ios::binary);
  std::mt19937 gen(f.seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::mt19937 shape(f.seed + 1);  // the stations' years, apart from their values
  for (int s = 1; s <= f.stations; ++s) {
    int first = f.first_year, last = f.last_year;
    double absent = 0.0, invalid = 0.01;
    if (f.varied) {
      first += int(shape() % 16);
      last -= int(shape() % 6);
      if (shape() % 20 == 0) last = std::max(first + 2, f.IFIRST - 2 - int(shape() % 10));
      absent = 0.02;
      invalid = 0.02;
    }
    char name[32];
    std::snprintf(name, sizeof name, "STATION %03d", s);
    line(hdr, "%8d     %4d     %4d %8.1f %8.1f%7.0f%-18s", 10000 + s, first, last, 40.0 + 0.01 * s,
         -100.0 - 0.02 * s, 300.0 + s, name);

    std::ofstream dat(dir / "DAT" / full_run_data_file(s), std::ios::binary);
    const double level = 10.0 + 10.0 * u(gen);
    for (int y = first; y <= last; ++y) {
      // A year the file does not hold (never its last: the reader reads up
      // to the last year the header names).
      if (absent > 0.0 && y < last && u(gen) < absent) continue;
      char rec[160];
      int at = std::snprintf(rec, sizeof rec, "%8d", y);
      for (int m = 1; m <= 12; ++m) {
        // A seasonal cycle, slow cycles and a trend, year-to-year noise, and
        // now and then a reading at the variable's limit (missing).
        double v = level + 8.0 * std::sin(6.2831853 * (m - 4) / 12.0) +
                   1.5 * std::sin(6.2831853 * y / 11.0) + 0.8 * std::cos(6.2831853 * y / 23.0) +
                   0.01 * (y - f.first_year) + noise(gen);
        if (u(gen) < invalid) v = 99.0;
        at += std::snprintf(rec + at, sizeof rec - std::size_t(at), "%9.1f", v);
      }
      dat << rec << "\r\n";
    }
  }
}

}  // namespace wolb2::bench
