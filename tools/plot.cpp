#include "tools/plot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "tools/command.h"
#include "tools/csv.h"

namespace wolb2::tools {

namespace {

const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

std::string number(double v) {
  const std::string s = fixed(v, 3);
  return s.empty() ? "NaN" : s;
}

// A station number as part of a file name.
std::string file_part(const std::string& s) {
  std::string out;
  for (char c : s)
    if ((c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

}  // namespace

std::string gnuplot_string(const std::string& text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    if (c != '\n' && c != '\r') s += c;
  }
  return s + "'";
}

Plots::Plots(const std::filesystem::path& dir) : dir_(dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) ok_ = false;
  script_ << "# Plots of a hindcast verification, written by wolb2-verify.\n"
          << "# Draw them again with:  cd " << dir_.string() << " && gnuplot plots.gp\n"
          << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
          << "  set terminal pngcairo size 1000,560 font 'sans,10'\n"
          << "} else {\n"
          << "  set terminal png size 1000,560\n"
          << "}\n";
}

bool Plots::write_data(const std::string& name, const std::string& text) {
  std::ofstream f(dir_ / name, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) ok_ = false;
  return static_cast<bool>(f);
}

void Plots::station(const StationSeries& series) {
  if (series.years.empty()) return;
  std::string name = "station-" + file_part(series.station);
  if (name == "station-" || names_.count(name)) {
    if (name != "station-") name += '-';
    name += std::to_string(names_.size() + 1);
  }
  names_.insert(name);

  // Every year from the first to the last, a missing value as NaN: gnuplot
  // breaks a line at an undefined value, so a missing year shows as a gap.
  std::ostringstream data;
  data << "# year observed forecast_lead1 lower upper mean_to_origin\n";
  const int first = series.years.begin()->first, last = series.years.rbegin()->first;
  for (int y = first; y <= last; ++y) {
    const auto it = series.years.find(y);
    const PlotPoint p = it == series.years.end() ? PlotPoint{} : it->second;
    data << y << ' ' << number(p.observed) << ' ' << number(p.forecast) << ' ' << number(p.lower)
         << ' ' << number(p.upper) << ' ' << number(p.climatology) << '\n';
  }
  if (!write_data(name + ".dat", data.str())) return;

  std::string title = "Station " + series.station;
  if (!series.name.empty()) title += " " + series.name;
  if (series.month >= 1 && series.month <= 12)
    title += std::string(": ") + MONTHS[series.month - 1];
  title += ", observed and lead-1 hindcasts";
  const std::string dat = gnuplot_string(name + ".dat");
  script_ << "\nreset\n"
          << "set output " << gnuplot_string(name + ".png") << '\n'
          << "set title " << gnuplot_string(title) << " noenhanced\n"
          << "set key outside bottom center horizontal noenhanced\n"
          << "set grid\n"
          << "set xlabel 'year'\n"
          << "set ylabel 'value'\n"
          << "set xrange [" << first - 1 << ':' << last + 1 << "]\n"
          << "plot " << dat
          << " using 1:4:5 with filledcurves fillcolor rgb '#d6e4f0' title 'class limits up to the "
             "origin', \\\n"
          << "     " << dat
          << " using 1:6 with lines dashtype 2 linecolor rgb '#5b7fa6' title 'mean up to the "
             "origin', \\\n"
          << "     " << dat
          << " using 1:2 with linespoints pointtype 7 pointsize 0.6 linecolor rgb '#202020' title "
             "'observed', \\\n"
          << "     " << dat
          << " using 1:3 with linespoints pointtype 5 pointsize 0.6 linecolor rgb '#c0392b' title "
             "'forecast, "
             "lead 1'\n";
  images_.push_back(dir_ / (name + ".png"));
}

void Plots::skill(const std::vector<VerificationRow>& rows) {
  std::ostringstream network, stations;
  network << "# lead rmsss hss anomaly_correlation\n";
  stations << "# lead rmsss (one line per station and lead)\n";
  int last_lead = 0;
  long station_count = 0;
  std::string last;
  for (const VerificationRow& r : rows) {
    if (r.network) {
      network << r.lead << ' ' << number(r.scores.rmsss) << ' ' << number(r.scores.hss) << ' '
              << number(r.scores.anomaly_correlation) << '\n';
      last_lead = std::max(last_lead, r.lead);
    } else {
      stations << r.lead << ' ' << number(r.scores.rmsss) << '\n';
      if (r.station != last) ++station_count, last = r.station;
    }
  }
  if (last_lead == 0) return;
  if (!write_data("skill.dat", network.str()) || !write_data("skill-stations.dat", stations.str()))
    return;
  script_ << "\nreset\n"
          << "set output 'skill-by-lead.png'\n"
          << "set title 'Network skill by lead time (" << station_count
          << " stations)' noenhanced\n"
          << "set key outside bottom center horizontal noenhanced\n"
          << "set grid\n"
          << "set xlabel 'lead time (years)'\n"
          << "set ylabel 'skill'\n"
          << "set xtics 1\n"
          << "set xrange [0.5:" << last_lead << ".5]\n"
          << "set yrange [*:1]\n"
          << "set arrow from graph 0, first 0 to graph 1, first 0 nohead linecolor rgb '#808080'\n"
          << "plot 'skill-stations.dat' using 1:2 with points pointtype 7 pointsize 0.7 linecolor "
             "rgb '#b0b0b0' "
             "title 'RMSE skill score, each station', \\\n"
          << "     'skill.dat' using 1:2 with linespoints pointtype 7 linewidth 2 linecolor rgb "
             "'#1f5f9f' "
             "title 'RMSE skill score against the mean up to the origin', \\\n"
          << "     'skill.dat' using 1:3 with linespoints pointtype 5 linewidth 2 linecolor rgb "
             "'#c0392b' "
             "title 'Heidke skill score, three classes', \\\n"
          << "     'skill.dat' using 1:4 with linespoints pointtype 9 linewidth 2 linecolor rgb "
             "'#2e8b57' "
             "title 'anomaly correlation'\n";
  images_.push_back(dir_ / "skill-by-lead.png");
}

int Plots::make(std::ostream& err) {
  if (!ok_ || !write_data("plots.gp", script_.str() + "\nunset output\n")) {
    err << "wolb2-verify: cannot write the plot files in " << dir_.string() << '\n';
    return EXIT_IO;
  }
  if (images_.empty()) return EXIT_OK;
  for (const auto& p : images_) std::filesystem::remove(p);
  const std::string folder = dir_.string();
  const pid_t pid = fork();
  if (pid < 0) {
    err << "wolb2-verify: cannot start gnuplot: " << std::strerror(errno) << '\n';
    return EXIT_IO;
  }
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execlp("gnuplot", "gnuplot", "plots.gp", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    err << "wolb2-verify: gnuplot not found; the plot data and script are in " << folder << '\n';
    return EXIT_IO;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    err << "wolb2-verify: gnuplot failed on " << (dir_ / "plots.gp").string() << '\n';
    return EXIT_IO;
  }
  for (const auto& p : images_) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
      err << "wolb2-verify: gnuplot did not draw " << p.string() << '\n';
      return EXIT_IO;
    }
  }
  return EXIT_OK;
}

}  // namespace wolb2::tools
