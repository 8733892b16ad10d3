// Writes the folder of a full-capacity run: the control file, the station
// header file and one data file per station, 200 years each, forecast with
// 14 frequencies from about 170 origins per station.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace wolb2::bench {

struct FullRun {
  int stations = 350;
  int first_year = 1801;  // NFIRST; the data run to 2000
  int last_year = 2000;
  int IFIRST = 1831;  // origins 1830 .. 1998
  int ILAST = 1999;
  int NYWOLB = 2;
};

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
    line(nl, "NSTATS %5d", 2);
    line(nl, "PERIOD %5d  TO   %5d", 1851, 1900);
    line(nl, "PERIOD %5d  TO   %5d", 1951, 2000);
    line(nl, "I343   %5d", 0);
    line(nl, "NTREND %5d", 0);
    line(nl, "EXPON  %s", "1.");
    line(nl, "EXPTRD %s", "1.");
    line(nl, "FACTOR %s", "1.");
    line(nl, "NFREQ  %5d", 14);
    for (const char* q : freqs) line(nl, "FREQ   %s", q);
    line(nl, "NSTA   %5d", f.stations);
    for (int s = 1; s <= f.stations; ++s) line(nl, "FILE   DAT\\S%03d.DAT", s);
    line(nl, "FILHDR %s", "c:\\WOLB\\STATIONS.HDR");
    line(nl, "FILTIM %s", "c:\\WOLB\\TIMES.DAT");
    line(nl, "MODEL  %s", "HARM14");
  }

  std::ofstream hdr(dir / "WOLB" / "STATIONS.HDR", std::ios::binary);
  std::mt19937 gen(1234);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int s = 1; s <= f.stations; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "STATION %03d", s);
    line(hdr, "%8d     %4d     %4d %8.1f %8.1f%7.0f%-18s", 10000 + s, f.first_year, f.last_year,
         40.0 + 0.01 * s, -100.0 - 0.02 * s, 300.0 + s, name);

    char file[32];
    std::snprintf(file, sizeof file, "S%03d.DAT", s);
    std::ofstream dat(dir / "DAT" / file, std::ios::binary);
    const double level = 10.0 + 10.0 * u(gen);
    for (int y = f.first_year; y <= f.last_year; ++y) {
      char rec[160];
      int at = std::snprintf(rec, sizeof rec, "%8d", y);
      for (int m = 1; m <= 12; ++m) {
        // A seasonal cycle, slow cycles and a trend, year-to-year noise, and
        // now and then a reading at the variable's limit (missing).
        double v = level + 8.0 * std::sin(6.2831853 * (m - 4) / 12.0) +
                   1.5 * std::sin(6.2831853 * y / 11.0) + 0.8 * std::cos(6.2831853 * y / 23.0) +
                   0.01 * (y - f.first_year) + noise(gen);
        if (u(gen) < 0.01) v = 99.0;
        at += std::snprintf(rec + at, sizeof rec - std::size_t(at), "%9.1f", v);
      }
      dat << rec << "\r\n";
    }
  }
}

}  // namespace wolb2::bench
