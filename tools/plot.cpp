#include "tools/plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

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

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `path` is a whole PNG file: its signature first, its end chunk
// last.
bool whole_png(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  char head[8], tail[12];
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 20 &&
                  ::pread(fd, head, 8, 0) == 8 && ::pread(fd, tail, 12, st.st_size - 12) == 12 &&
                  std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
                  std::memcmp(tail, "\0\0\0\0IEND\xae\x42\x60\x82", 12) == 0;
  ::close(fd);
  return ok;
}

// Runs gnuplot on `script` in `folder`: no shell, the script as its file
// argument, standard input from /dev/null. Returns what went wrong, or
// nothing.
std::string run_gnuplot(const std::filesystem::path& folder, const char* script) {
  int report[2], errors[2];  // exec's errno; gnuplot's standard error
  if (::pipe2(report, O_CLOEXEC) != 0) return with_reason("cannot start gnuplot", errno);
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(report[0]), ::close(report[1]);
    return with_reason("cannot start gnuplot", e);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    for (int fd : {report[0], report[1], errors[0], errors[1]}) ::close(fd);
    return with_reason("cannot start gnuplot", e);
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(errors[1], 2) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execlp("gnuplot", "gnuplot", script, static_cast<char*>(nullptr));
    const int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(errors[1]);
  std::string said;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
    if (said.size() > 65536) said.erase(0, said.size() - 4096);
  }
  ::close(errors[0]);
  int exec_error = 0;
  const bool not_started = ::read(report[0], &exec_error, sizeof exec_error) == sizeof exec_error;
  ::close(report[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (not_started) {
    if (exec_error == ENOENT)
      return "gnuplot is not installed (package gnuplot-nox): the plots cannot be drawn";
    return with_reason("cannot start gnuplot", exec_error);
  }
  // gnuplot's last message, which names the line of the script.
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  const std::size_t from = said.find_last_of('\n', said.size() > 1 ? said.size() - 2 : 0);
  std::string last = said.substr(from == std::string::npos ? 0 : from + 1);
  if (WIFSIGNALED(status))
    return "gnuplot was killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0)
    return "gnuplot failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")" +
           (last.empty() ? "" : ": " + last);
  return {};
}

}  // namespace

std::string gnuplot_string(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') s += '\'';
    s += u < 0x20 || u == 0x7f ? ' ' : c;
  }
  return s + "'";
}

bool plot_file(std::string_view name) {
  if (name == "plots.gp" || name == "skill-by-lead.png" || name == "skill.dat" ||
      name == "skill-stations.dat")
    return true;
  return name.substr(0, 8) == "station-" && (ends_with(name, ".png") || ends_with(name, ".dat"));
}

Plots::Plots(OutputFolder& parent) : final_(parent.path() / "plots") {
  fresh_ = parent.fresh_folder("plots", plot_file);
  files_ = std::make_unique<OutputFolder>(fresh_);
  script_ =
      "# Plots of a hindcast verification, written by wolb2-verify.\n"
      "# Draw them again in this folder with:  gnuplot plots.gp\n"
      "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
      "  set terminal pngcairo size 1000,560 font 'sans,10'\n"
      "} else {\n"
      "  set terminal png size 1000,560\n"
      "}\n";
}

void Plots::write(const std::string& name, const std::string& text) {
  files_->file(name).write(text);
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
  write(name + ".dat", data.str());

  std::string title = "Station " + series.station;
  if (!series.name.empty()) title += " " + series.name;
  if (series.month >= 1 && series.month <= 12)
    title += std::string(": ") + MONTHS[series.month - 1];
  title += ", observed and lead-1 hindcasts";
  const std::string dat = gnuplot_string(name + ".dat");
  std::ostringstream s;
  s << "\nreset\n"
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
       "'forecast, lead 1'\n";
  script_ += s.str();
  drawn_.push_back(name + ".png");
  images_.push_back(final_ / (name + ".png"));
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
  write("skill.dat", network.str());
  write("skill-stations.dat", stations.str());
  std::ostringstream s;
  s << "\nreset\n"
    << "set output 'skill-by-lead.png'\n"
    << "set title 'Network skill by lead time (" << station_count << " stations)' noenhanced\n"
    << "set key outside bottom center horizontal noenhanced\n"
    << "set grid\n"
    << "set xlabel 'lead time (years)'\n"
    << "set ylabel 'skill'\n"
    << "set xtics 1\n"
    << "set xrange [0.5:" << last_lead << ".5]\n"
    << "set yrange [*:1]\n"
    << "set arrow from graph 0, first 0 to graph 1, first 0 nohead linecolor rgb '#808080'\n"
    << "plot 'skill-stations.dat' using 1:2 with points pointtype 7 pointsize 0.7 linecolor "
       "rgb '#b0b0b0' title 'RMSE skill score, each station', \\\n"
    << "     'skill.dat' using 1:2 with linespoints pointtype 7 linewidth 2 linecolor rgb "
       "'#1f5f9f' title 'RMSE skill score against the mean up to the origin', \\\n"
    << "     'skill.dat' using 1:3 with linespoints pointtype 5 linewidth 2 linecolor rgb "
       "'#c0392b' title 'Heidke skill score, three classes', \\\n"
    << "     'skill.dat' using 1:4 with linespoints pointtype 9 linewidth 2 linecolor rgb "
       "'#2e8b57' title 'anomaly correlation'\n";
  script_ += s.str();
  drawn_.push_back("skill-by-lead.png");
  images_.push_back(final_ / "skill-by-lead.png");
}

void Plots::draw() {
  write("plots.gp", script_ + "\nunset output\n");
  files_->commit();
  if (drawn_.empty()) return;
  const std::string failed = run_gnuplot(fresh_, "plots.gp");
  if (!failed.empty()) throw Failure{EXIT_IO, failed};
  for (const std::string& png : drawn_) {
    if (whole_png(fresh_ / png)) continue;
    // gnuplot may end well although it could not write an image whole.
    const std::string what = "gnuplot did not draw " + (final_ / png).string() + " whole";
    struct statvfs disk {};
    if (::statvfs(fresh_.c_str(), &disk) == 0 && disk.f_bavail == 0) fail_io(what, ENOSPC);
    throw Failure{EXIT_IO, what};
  }
}

}  // namespace wolb2::tools
