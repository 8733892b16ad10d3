/*
 * Turns the results of a hindcast verification into data files, a gnuplot script and the PNG
 * images drawn from them. The calls for stations and for the network write their data files and
 * append commands to one shared script text; no image is drawn until draw(), which comes last.
 * draw() cuts the script at the starts of the plots, runs a gnuplot process on each piece and
 * checks that each expected image is whole. Reliability bins and ROC curves are only stored by
 * lead, so they must be handed over before network(), which draws them.
 */
#include "tools/plot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "tools/command.h"
#include "tools/csv.h"

namespace wolb2::tools {

namespace {

// Indexed by month - 1; station() tests that the month lies in 1..12 before it looks here.
const char* const MONTHS[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};

// Writes a value as one column of a data file. Where fixed() gives an empty text, the word NaN
// takes its place: columns are separated by blanks, so an empty one would shift all those after it
// to the left.
std::string number(double v) {
  const std::string s = fixed(v, 3);
  return s.empty() ? "NaN" : s;
}

// A station number as part of a file name.
std::string file_part(const std::string& s) {
  std::string out;
  // Only digits and hyphens survive, so no slash, dot or blank reaches a file name: "12/345 A"
  // becomes "12345". Different numbers can end up the same, and one without digits can end up
  // empty; station() deals with both.
  for (char c : s)
    if ((c >= '0' && c <= '9') || c == '-') out += c;
  return out;
}

// The length is compared first because the subtraction is unsigned and would wrap for a text
// shorter than the tail.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether `path` is a whole PNG file: its signature first, its end chunk
// last.
bool whole_png(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so a link in place of the image does not
  // count as an image.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  char head[8], tail[12];
  // The tests run in order and stop at the first failure. The minimum of 20 bytes is the 8 of the
  // signature plus the 12 of the end chunk, which also keeps the offset st_size - 12 from going
  // negative. memcmp is needed because the end chunk contains zero bytes, at which a string
  // comparison would stop. What lies between the two ends is not looked at.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 20 &&
                  ::pread(fd, head, 8, 0) == 8 && ::pread(fd, tail, 12, st.st_size - 12) == 12 &&
                  std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
                  std::memcmp(tail, "\0\0\0\0IEND\xae\x42\x60\x82", 12) == 0;
  ::close(fd);
  return ok;
}

// A gnuplot started on `script` in `folder`: no shell, the script as its
// file argument, standard input and output /dev/null, its standard error
// kept for the message when it fails.
class Gnuplot {
 public:
  // Starts the process and returns without waiting, so several can run side by side. A failure
  // does not throw: it is kept in failure_ and comes out of wait(), so the caller has one place to
  // look for errors.
  Gnuplot(const std::filesystem::path& folder, const std::string& script) : script_(script) {
    int report[2];  // exec's errno, when gnuplot cannot be started
    // O_CLOEXEC makes this pipe tell the two outcomes apart. A successful exec closes the child's
    // write end, and the parent reads end of file; a failed one leaves it open for the child to
    // send errno.
    if (::pipe2(report, O_CLOEXEC) != 0) {
      failure_ = with_reason("cannot start gnuplot", errno);
      return;
    }
    if (::pipe2(errors_, O_CLOEXEC) != 0) {
      failure_ = with_reason("cannot start gnuplot", errno);
      ::close(report[0]), ::close(report[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
      failure_ = with_reason("cannot start gnuplot", errno);
      // No child exists to use the pipes, so all four ends are closed here; wait() will return
      // failure_ before it touches any of them.
      for (int fd : {report[0], report[1], errors_[0], errors_[1]}) ::close(fd);
      return;
    }
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      // dup2 clears the close-on-exec flag on the copies, so descriptors 0, 1 and 2 outlive the
      // exec while the originals close. The change of folder comes before the exec because the
      // script's name, and the data and image names inside it, are relative to that folder. If a
      // step fails the exec is skipped and its errno is reported.
      if (null >= 0 && ::dup2(null, 0) >= 0 && ::dup2(null, 1) >= 0 && ::dup2(errors_[1], 2) >= 0 &&
          ::chdir(folder.c_str()) == 0)
        ::execlp("gnuplot", "gnuplot", script.c_str(), static_cast<char*>(nullptr));
      // Reached only when a step above failed, since a successful exec does not return. errno is
      // copied before the write can change it, and _exit leaves without running the parent's exit
      // handlers or flushing its copied output buffers.
      const int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(127);
    }
    ::close(report[1]);
    ::close(errors_[1]);
    // The parent has just closed its own write ends. Were they left open, the reads in wait()
    // would never see end of file, even after the child had gone.
    report_ = report[0];
  }
  // An object owns a child process and two descriptors; a copy would wait for the same child and
  // close the same descriptors again.
  Gnuplot(const Gnuplot&) = delete;
  Gnuplot& operator=(const Gnuplot&) = delete;

  // Waits for it: what went wrong, or nothing.
  std::string wait() {
    // Nothing was started in this case, so there is no child to wait for and no descriptor to
    // close. Otherwise wait() is for one call per object, as it closes the pipes and collects the
    // child.
    if (!failure_.empty()) return failure_;
    std::string said;
    char buffer[4096];
    for (;;) {
      // The error output is read to its end before waitpid. A child that wrote more than the pipe
      // holds would block until someone read it, and a parent already waiting for its exit would
      // then wait for ever.
      const ssize_t n = ::read(errors_[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
      // Keeps memory bounded when gnuplot is talkative. Only the last line is used below, so past
      // 65536 bytes the text is cut to its last 4096.
      if (said.size() > 65536) said.erase(0, said.size() - 4096);
    }
    ::close(errors_[0]);
    int exec_error = 0;
    // A whole int in the pipe means that the child gave up before or at the exec. After a
    // successful exec the read returns 0 and exec_error stays unused.
    const bool not_started = ::read(report_, &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(report_);
    int status = 0;
    // A signal to this process can interrupt the wait; it is repeated so that the child is
    // collected and status is filled in.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // This comes before the look at the exit status because the child then ended with 127, which
    // would otherwise be reported as a failure of gnuplot on the script.
    if (not_started) {
      if (exec_error == ENOENT)
        return "gnuplot is not installed (package gnuplot-nox): the plots cannot be drawn";
      return with_reason("cannot start gnuplot", exec_error);
    }
    if (WIFSIGNALED(status))
      return "gnuplot was killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return {};
    // gnuplot's last message names the line of the script.
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    // The trailing newlines are gone by now, so the last newline found is the one before the last
    // line. With no newline at all the whole text is that line.
    const std::size_t from = said.rfind('\n');
    const std::string last = said.substr(from == std::string::npos ? 0 : from + 1);
    return "gnuplot failed on " + script_ + " (exit status " + std::to_string(WEXITSTATUS(status)) +
           ")" + (last.empty() ? "" : ": " + last);
  }

 private:
  std::string script_, failure_;
  pid_t pid_ = -1;
  // The read end of the child's standard error stays here until wait() closes it; the write end is
  // closed in the constructor.
  int errors_[2] = {-1, -1};
  int report_ = -1;
};

// The error a write of an image's size into `folder` meets, or 0.
int write_error(const std::filesystem::path& folder) {
  // O_EXCL refuses a file that already exists, so the probe never overwrites one, and its removal
  // at the end takes away only what was created here.
  const std::filesystem::path probe = folder / ".space";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const std::string block(1 << 16, '\0');
  int error = 0;
  // A write may take fewer bytes than asked, so the loop goes on from where it stopped until all
  // 65536 are written. An interrupted write is tried again; another error ends the loop and
  // becomes the result.
  for (std::size_t done = 0; done < block.size() && error == 0;) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      error = errno;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

}  // namespace

// Gives a single-quoted gnuplot string, in which a backslash has no special meaning and a quote is
// written twice: O'Hare becomes 'O''Hare'. Station names and titles go through here, as a bare
// quote in them would end the string and turn the rest into commands.
std::string gnuplot_string(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') s += '\'';
    // Control characters become blanks, since a newline would break the command in two. The
    // comparison uses the unsigned value: where char is signed, bytes from 0x80 up are negative
    // and the parts of a UTF-8 letter would be blanked too.
    s += u < 0x20 || u == 0x7f ? ' ' : c;
  }
  return s + "'";
}

// Tells by name whether a file belongs to a plots folder: both the ending and the beginning have
// to be known. The names written in this file fit, for example file2-station-12.dat or
// plots-part-1.gp, so a new kind of file needs its beginning added to the list.
bool plot_file(std::string_view name) {
  if (!(ends_with(name, ".png") || ends_with(name, ".dat") || ends_with(name, ".gp"))) return false;
  for (std::string_view lead :
       {"station-", "file", "skill", "reliability-lead-", "roc-lead-", "plots"})
    if (name.substr(0, lead.size()) == lead) return true;
  return false;
}

// Two paths are kept: files are written and drawn in fresh_, while final_ is the path used in
// messages and in the list of images.
Plots::Plots(OutputFolder& parent) : final_(parent.path() / "plots") {
  fresh_ = parent.fresh_folder("plots", plot_file);
  files_ = std::make_unique<OutputFolder>(fresh_);
  // These opening lines, up to the first plot, are copied by draw() to the head of each part, so a
  // setting that all plots rely on belongs here.
  script_ << "# Plots of a hindcast verification, written by wolb2-verify.\n"
          << "# Draw them again in this folder with:  gnuplot plots.gp\n"

          << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
          << "  set terminal pngcairo size 1150,600 font 'sans,10'\n"
          << "} else {\n"
          << "  set terminal png size 1150,600\n"
          << "}\n";
}

void Plots::write_data(const std::string& name, const std::string& text) {
  files_->file(name).write(text);
}

std::string variable_name(int ivar) {
  switch (ivar) {
    case 1:
      return "temperature";
    case 2:
      return "precipitation";
    case 3:
      return "pressure";
  }
  return "value (variable code " + std::to_string(ivar) + ")";
}

void Plots::station(const StationSeries& series) {
  // Without this return the first and last year would be read from an empty map further down.
  if (series.years.empty()) return;
  std::string name = "station-" + file_part(series.info.station);
  if (series.info.file_index > 0)
    name = "file" + std::to_string(series.info.file_index) + "-" + name;
  // A name without digits, or one already used, gets a number made from the count of names so far.
  // If 4 names are taken, a second station-12 becomes station-12-5, and a station whose number
  // leaves nothing becomes station-5.
  if (name.ends_with("station-") || names_.count(name)) {
    if (!name.ends_with("station-")) name += '-';
    name += std::to_string(names_.size() + 1);
  }
  names_.insert(name);

  // Every year from the first to the last, a missing value as NaN: gnuplot
  // breaks a line at an undefined value, so a missing year shows as a gap.
  // The years after the data are the outlook's, drawn apart.
  const int data_end = series.info.last_data_year;
  std::ostringstream data;
  data << "# year observed hindcast_lead" << series.lead << " lower upper mean_to_origin\n";
  const int first = series.years.begin()->first, last = series.years.rbegin()->first;
  for (int y = first; y <= last; ++y) {
    const auto it = series.years.find(y);
    PlotPoint p = it == series.years.end() ? PlotPoint{} : it->second;
    // The row is still written for a year after the data, but with an empty point, so the class
    // limits and lines of the first panel stop at the end of the data.
    if (y > data_end) p = PlotPoint{};
    data << y << ' ' << number(p.observed) << ' ' << number(p.forecast) << ' ' << number(p.lower)
         << ' ' << number(p.upper) << ' ' << number(p.climatology) << '\n';
  }
  write_data(name + ".dat", data.str());
  // The value axis spans the observations and class limits with room to
  // spare; a hindcast far outside them (a fit on the first few years) is
  // cut at the edge rather than squeezing the series into a line.
  double lo = INFINITY, hi = -INFINITY, f_lo = INFINITY, f_hi = -INFINITY;
  // Values that are not finite are passed over. The bounds start at plus and minus infinity, so
  // the first finite value sets both, and a range without any value keeps lo above hi.
  const auto span = [](double v, double& a, double& b) {
    if (std::isfinite(v)) a = std::min(a, v), b = std::max(b, v);
  };
  for (const auto& [year, p] : series.years)
    if (year <= data_end) {
      for (double v : {p.observed, p.lower, p.upper}) span(v, lo, hi);
      span(p.forecast, f_lo, f_hi);
    }
  for (const OutlookRow& o : series.outlook)
    for (double v : {o.forecast.forecast, o.forecast.lower, o.forecast.upper}) span(v, lo, hi);
  // With observations and limits from 10 to 20 the margin is 5. A hindcast of 24 stays inside
  // 5..25 and leaves the axis to gnuplot; one of 40 sets cut and fixes the axis at 5..25. The test
  // hi > lo comes first and rules out both an empty range, whose margin is infinite, and one of no
  // height.
  const double margin = 0.5 * (hi - lo);
  const bool cut = hi > lo && (f_lo < lo - margin || f_hi > hi + margin);
  std::ostringstream outlook;
  outlook << "# year forecast lower upper p_below p_normal p_above, the three as labels, lead\n";
  for (const OutlookRow& o : series.outlook) {
    const Case& c = o.forecast;
    outlook << c.year << ' ' << number(c.forecast) << ' ' << number(c.lower) << ' '
            << number(c.upper);
    // Columns 5 to 7 hold the probabilities and 8 to 10 their labels: 0.333 gives "33%" and 0.04
    // an empty label. The quotes matter, because an empty label still counts as a column and the
    // text in column 11, such as 2021 (lead 1), contains blanks.
    for (double p : {c.p.below, c.p.normal, c.p.above}) outlook << ' ' << fixed(p, 4);
    // A class too unlikely for its label to fit in its bar goes unlabelled.
    for (double p : {c.p.below, c.p.normal, c.p.above})
      outlook << " \"" << (p < 0.05 ? "" : fixed(100 * p, 0) + "%") << '"';
    outlook << " \"" << c.year << " (lead " << c.lead << ")\"\n";
  }
  const bool has_outlook = !series.outlook.empty();
  if (has_outlook) write_data(name + "-outlook.dat", outlook.str());

  std::string title = "Station " + series.info.station;
  if (!series.info.name.empty()) title += " " + series.info.name;
  if (series.info.month >= 1 && series.info.month <= 12)
    title += std::string(": ") + MONTHS[series.info.month - 1];
  title += ", observed and hindcasts at lead " + std::to_string(series.lead);
  if (has_outlook) title += ", and the outlook";
  const std::string dat = gnuplot_string(name + ".dat");
  const std::string out = gnuplot_string(name + "-outlook.dat");
  // Called before the first command of a plot is appended, here and in the other drawing methods,
  // because draw() splits the script at the offsets in blocks_.
  begin_plot();
  // reset drops the labels, arrows and ranges of the plot before, but leaves the terminal alone.
  // That is why plots of another size push the terminal and pop it at their end: a station's plot
  // uses the one set in the opening lines.
  script_ << "\nreset\n"
          << "set output " << gnuplot_string(name + ".png") << '\n';
  if (has_outlook)
    script_ << "set multiplot title " << gnuplot_string(title) << " noenhanced\n"
            << "set origin 0,0\nset size 0.77,0.95\n"
            << "unset title\n";
  else
    script_ << "set title " << gnuplot_string(title) << " noenhanced\n";
  script_ << "set key outside top center horizontal noenhanced font ',9'\n"
          << "set grid\n"
          << "set xlabel 'year'\n"
          << "set ylabel " << gnuplot_string(variable_name(series.info.ivar)) << " noenhanced\n"
          << "set xrange [" << first - 1 << ':' << last + 1 << "]\n";
  if (cut)
    script_ << "set yrange [" << number(lo - margin) << ':' << number(hi + margin) << "]\n"
            << "set label 'hindcasts beyond the axis are cut off' at graph 0.01, graph 0.97 "
               "textcolor rgb '#c0392b'\n";
  // The .5 is text added to the year, so data that end in 2020 get their dividing line at 2020.5,
  // between the last year with data and the first of the outlook.
  if (has_outlook)
    script_ << "set arrow from " << data_end << ".5, graph 0 to " << data_end
            << ".5, graph 1 nohead dashtype 3 linecolor rgb '#808080'\n"
            << "set label 'end of the data' at " << data_end
            << ".5, graph 0.97 right offset -0.5,0 textcolor rgb '#606060'\n";
  // Later curves are painted over earlier ones, so the filled band comes first and the
  // observations and hindcasts lie on top. The column numbers follow the header line of the .dat
  // file: 4 and 5 are the limits, 6 the mean, 2 the observation, 3 the hindcast.
  script_ << "plot " << dat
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
          << gnuplot_string("hindcast, lead " + std::to_string(series.lead));
  // The first two curves continue the plot command begun above; the rest is a second panel. Its
  // bars are stacked by drawing sums, the tallest first: probabilities 0.2, 0.3 and 0.5 give boxes
  // up to 1, 0.5 and 0.2, each covering the foot of the one before. The labels sit at the middle
  // of their class, here 0.1, 0.35 and 0.75. Rows are counted from 0, hence the axis from -0.6 to
  // size - 0.4.
  if (has_outlook)
    script_ << ", \\\n     " << out
            << " using 1:2:3:4 with yerrorbars pointtype -1 linewidth 5 linecolor rgb '#a9c4de' "
               "notitle, \\\n"
            << "     " << out
            << " using 1:2 with points pointtype 13 pointsize 1.8 linecolor rgb '#e67e22' title "
               "'outlook'\n"
            // The outlook's probabilities apart, one stacked bar per year.
            << "set origin 0.77,0\nset size 0.23,0.95\n"
            << "unset arrow\nunset label\n"
            << "set title 'outlook: probabilities of the classes' font ',9'\n"
            << "set key outside top center vertical noenhanced font ',9'\n"
            << "set xlabel ''\nset ylabel 'probability'\n"
            << "set xrange [-0.6:" << series.outlook.size() - 0.4 << "]\n"
            << "set yrange [0:1]\nset ytics 0.2\nset xtics rotate by 30 right font ',8'\n"
            << "set style fill solid 0.8 border rgb '#606060'\nset boxwidth 0.7\n"
            << "plot " << out
            << " using 0:($5+$6+$7):xtic(11) with boxes linecolor rgb '#c0392b' title 'above', "
               "\\\n"
            << "     " << out
            << " using 0:($5+$6) with boxes linecolor rgb '#d0d0d0' title 'normal', \\\n"
            << "     " << out << " using 0:5 with boxes linecolor rgb '#2874a6' title 'below', \\\n"
            << "     " << out << " using 0:($5/2):8 with labels font ',9' notitle, \\\n"
            << "     " << out << " using 0:($5+$6/2):9 with labels font ',9' notitle, \\\n"
            << "     " << out << " using 0:($5+$6+$7/2):10 with labels font ',9' notitle\n"
            << "unset multiplot";
  script_ << '\n';
  // draw() checks each name in drawn_ for a whole image, so a name is added only where the
  // commands that draw it were appended.
  drawn_.push_back(name + ".png");
  images_.push_back(final_ / (name + ".png"));
}

void Plots::reliability(int lead, int event,
                        const std::array<ReliabilityBin, RELIABILITY_BINS>& bins) {
  // Index 0 is the event below and 1 the other one; the diagrams use the same order for columns,
  // titles and colours. A second call for the same lead and event replaces the first.
  reliability_[lead][event == BELOW ? 0 : 1] = bins;
}

void Plots::roc(int lead, int event, const std::array<RocPoint, ROC_THRESHOLDS>& curve) {
  roc_[lead][event == BELOW ? 0 : 1] = curve;
}

void Plots::network(const std::vector<VerificationRow>& rows) {
  skill(rows);
  // The leads come from the stored reliability bins alone, so a lead with only a ROC curve gets no
  // diagram. The row of that lead may be absent; the pointer is then null, and both diagrams leave
  // out what they would take from it.
  for (const auto& [lead, bins] : reliability_) {
    const VerificationRow* row = nullptr;
    for (const VerificationRow& r : rows)
      if (r.network && r.lead == lead) row = &r;
    reliability_diagram(lead, row);
    roc_diagram(lead, row);
  }
}

namespace {

// A score and its interval as three data columns; without an interval the
// whisker has no length.
std::string with_whisker(double v, const Interval& i) {
  // Three columns are written in either case, as the column numbers in skill() count on it. A
  // score of 0.4 without an interval gives 0.4 as value, low and high end.
  const bool has = !std::isnan(i.lo) && !std::isnan(v);
  return number(v) + ' ' + number(has ? i.lo : v) + ' ' + number(has ? i.hi : v);
}

std::string optimistic(const VerificationRow* row) {
  return row && row->skill.uses_later_observations ? " (uses later observations: optimistic)" : "";
}

// In the order of the stored events: 0 for below, 1 for above.
constexpr const char* EVENT_TITLE[] = {"below the lower class limit",
                                       "above the upper class limit"};

}  // namespace

void Plots::skill(const std::vector<VerificationRow>& rows) {
  std::ostringstream network, stations;
  network << "# lead, then value lo hi of: msss_climatology msss_persistence msss_ocn "
             "anomaly_correlation hss rpss roc_below roc_above; spearman bss_below bss_above "
             "uses_later_observations\n";
  stations << "# lead msss_climatology (one line per station and lead)\n";
  int last_lead = 0;
  long station_count = 0;
  std::string last;
  std::vector<int> later;
  // Whether each of the first three panels has a value to draw: gnuplot
  // refuses to scale an axis to no value at all (and ends with an error).
  bool defined[3] = {false, false, false};
  // A panel once marked as having a value stays marked, whatever later rows hold.
  const auto any = [](bool& panel, std::initializer_list<double> values) {
    for (double v : values) panel = panel || std::isfinite(v);
  };
  for (const VerificationRow& r : rows) {
    const Skill& s = r.skill;
    if (r.network) {
      any(defined[0], {s.msss_climatology, s.msss_persistence, s.msss_ocn});
      any(defined[1], {s.anomaly_correlation, s.hss, s.spearman});
      any(defined[2], {s.rpss, s.bss_below, s.bss_above});
      network << r.lead;
      // Each of these eight scores takes three columns after the lead, so they start at 2, 5, 8,
      // 11, 14, 17, 20 and 23. The four single values after them are columns 26 to 29. The plot
      // commands below use these numbers, so a change of order here has to be made there too.
      for (Score k : {Score::msss_climatology, Score::msss_persistence, Score::msss_ocn,
                      Score::anomaly_correlation, Score::hss, Score::rpss, Score::roc_below,
                      Score::roc_above})
        network << ' ' << with_whisker(value_of(s, k), interval_of(r.intervals, k));
      network << ' ' << number(s.spearman) << ' ' << number(s.bss_below) << ' '
              << number(s.bss_above) << ' ' << (s.uses_later_observations ? 1 : 0) << '\n';
      last_lead = std::max(last_lead, r.lead);
      if (s.uses_later_observations) later.push_back(r.lead);
    } else {
      any(defined[0], {s.msss_climatology});
      stations << r.lead << ' ' << number(s.msss_climatology) << '\n';
      // Counts the changes from one station to the next instead of keeping a set, so the rows of a
      // station have to stand together. The file is part of the key because two files can hold the
      // same station number.
      if (r.file + "/" + r.station != last) ++station_count, last = r.file + "/" + r.station;
    }
  }
  // Without a network row nothing is written or drawn; the station rows alone make no plot.
  if (last_lead == 0) return;
  write_data("skill.dat", network.str());
  write_data("skill-stations.dat", stations.str());
  begin_plot();
  script_
      << "\nreset\n"
      << "set terminal push\n"
      << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
      << "  set terminal pngcairo size 1200,900 font 'sans,10'\n"
      << "} else {\n"
      << "  set terminal png size 1200,900\n"
      << "}\n"
      << "set output 'skill-by-lead.png'\n"
      << "set multiplot layout 2,2 title "
      << gnuplot_string("Network skill by lead time (" + std::to_string(station_count) +
                        " stations), with 95% bootstrap intervals" +
                        (later.empty() ? "" : "; shaded leads use later observations (optimistic)"))
      << " noenhanced\n"
      << "set key outside below horizontal maxrows 2 noenhanced font ',9'\n"
      << "set grid\n"
      << "set format x 'lead %g'\n"
      << "set xtics 1\n"
      << "set xrange [0.5:" << last_lead << ".5]\n"
      << "set arrow 1 from graph 0, first 0 to graph 1, first 0 nohead linecolor rgb '#808080'\n";
  // Each shaded band covers half a lead to either side: lead 3 is shaded from 2.5 to 3.5. The
  // numbers from 10 up keep the bands apart as separate objects.
  for (std::size_t i = 0; i < later.size(); ++i)
    script_ << "set object " << 10 + i << " rect from " << later[i] - 0.5 << ", graph 0 to "
            << later[i] + 0.5
            << ", graph 1 behind fillcolor rgb '#f6e7cf' fillstyle solid noborder\n";
  // Builds one curve with whiskers from three neighbouring columns. A column of 2 and a shift of
  // -0.08 give ($1-0.08):2:3:4, that is the place, the value and both ends. The small shifts keep
  // the whiskers of curves in the same panel from covering each other.
  const auto series = [&](int column, double shift, const char* colour, int point,
                          const char* title) {
    std::ostringstream s;
    s << "'skill.dat' using ($1" << (shift < 0 ? "-" : "+") << std::fabs(shift) << "):" << column
      << ':' << column + 1 << ':' << column + 2 << " with yerrorlines pointtype " << point
      << " linewidth 2 linecolor rgb '" << colour << "' title '" << title << "'";
    return s.str();
  };
  // A panel without a value: a fixed axis and a word why it is empty.
  const auto axis = [&](int panel) {
    // Settings carry over from panel to panel within the multiplot. A panel with values therefore
    // has to undo the fixed range and the label 90 that an empty one before it may have set.
    return defined[panel] ? std::string("set autoscale y\nunset label 90\n")
                          : std::string(
                                "set yrange [-1:1]\nset label 90 'not defined for these "
                                "cases' at graph 0.5, graph 0.5 center\n");
  };
  // The four panels fill the 2 by 2 layout in the order of their plot commands. The last has no
  // call of axis(): its range is fixed at 0 to 1, so it only removes label 90, and it moves arrow
  // 1 from 0 to 0.5.
  script_ << "set title 'Mean square skill score against each reference'\n"
          << "set ylabel 'MSSS'\n"
          << axis(0)
          << "plot 'skill-stations.dat' using 1:2 with points pointtype 7 pointsize 0.5 "
             "linecolor rgb '#a0a0a0' title 'each station, against the mean', \\\n"
          << "     " << series(2, -0.08, "#1f5f9f", 7, "against the mean up to the origin")
          << ", \\\n     " << series(5, 0, "#8e44ad", 5, "against persistence") << ", \\\n     "
          << series(8, 0.08, "#16a085", 9, "against the OCN") << '\n'
          << "set title 'Correlation and Heidke skill score'\n"
          << "set ylabel 'skill'\n"
          << axis(1) << "plot " << series(11, -0.05, "#2e8b57", 7, "anomaly correlation")
          << ", \\\n     " << series(14, 0.05, "#c0392b", 5, "Heidke skill score, three classes")
          << ", \\\n     'skill.dat' using 1:26 with linespoints pointtype 6 dashtype 2 linecolor "
             "rgb '#2e8b57' title 'Spearman correlation'\n"
          << "set title 'Ranked probability and Brier skill scores'\n"
          << "set ylabel 'skill against the climatological probabilities'\n"
          << axis(2) << "plot " << series(17, 0, "#d35400", 7, "RPSS")
          << ", \\\n     'skill.dat' using 1:27 with linespoints pointtype 4 dashtype 2 linecolor "
             "rgb '#2874a6' title 'Brier skill score, below'"
          << ", \\\n     'skill.dat' using 1:28 with linespoints pointtype 8 dashtype 2 linecolor "
             "rgb '#b03a2e' title 'Brier skill score, above'\n"
          << "set title 'ROC area (0.5: no discrimination)'\n"
          << "set ylabel 'ROC area'\n"
          << "unset label 90\n"
          << "set yrange [0:1]\n"
          << "set arrow 1 from graph 0, first 0.5 to graph 1, first 0.5 nohead linecolor rgb "
             "'#808080'\n"
          << "plot " << series(20, -0.05, "#2874a6", 7, "below the lower class limit")
          << ", \\\n     " << series(23, 0.05, "#b03a2e", 5, "above the upper class limit") << '\n'
          << "unset multiplot\n"
          << "set terminal pop\n";
  drawn_.push_back("skill-by-lead.png");
  images_.push_back(final_ / "skill-by-lead.png");
}

void Plots::reliability_diagram(int lead, const VerificationRow* row) {
  // The lead is already a key when network() calls this, so the lookup adds no entry to the map
  // being iterated over.
  const auto& both = reliability_[lead];
  const std::string name = "reliability-lead-" + std::to_string(lead);
  std::ostringstream data;
  data << "# bin_centre, then for below and above: mean_probability observed_frequency cases\n";
  long total[2] = {0, 0};
  double happened[2] = {0, 0};
  for (int b = 0; b < RELIABILITY_BINS; ++b) {
    // The centre assumes bins of width 0.1: bin 3 is written as 0.35. Each event then adds three
    // columns, 2 to 4 for below and 5 to 7 for above.
    data << fixed(b / 10.0 + 0.05, 2);
    for (int e = 0; e < 2; ++e) {
      const ReliabilityBin& bin = both[e][b];
      data << ' ' << number(bin.mean_probability) << ' ' << number(bin.observed_frequency) << ' '
           << bin.cases;
      total[e] += bin.cases;
      // Frequency times cases gives back the number of events in the bin. An empty bin is left
      // out, so that an undefined frequency cannot spoil the sum.
      if (bin.cases > 0) happened[e] += bin.observed_frequency * bin.cases;
    }
    data << '\n';
  }
  // With no case for either event neither the data file nor any command is written, and the image
  // is not expected by draw().
  if (total[0] == 0 && total[1] == 0) return;
  write_data(name + ".dat", data.str());
  begin_plot();
  script_ << "\nreset\n"
          << "set terminal push\n"
          << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
          << "  set terminal pngcairo size 1100,900 font 'sans,10'\n"
          << "} else {\n"
          << "  set terminal png size 1100,900\n"
          << "}\n"
          << "set output " << gnuplot_string(name + ".png") << '\n'
          << "set multiplot title "
          << gnuplot_string("Reliability of the network's probabilities, lead " +
                            std::to_string(lead) + optimistic(row))
          << " noenhanced\n";
  const std::string dat = gnuplot_string(name + ".dat");
  for (int e = 0; e < 2; ++e) {
    const double x0 = e == 0 ? 0.0 : 0.5;
    // The frequency over all cases weights each bin by its size: 10 cases at 0.2 and 30 at 0.4
    // give 14 / 40 = 0.35. Without cases it is NaN, and both the line and its legend entry are
    // left out.
    const double base = total[e] > 0 ? happened[e] / total[e] : NaN;
    script_ << "set origin " << x0 << ",0.33\nset size 0.5,0.62\n"
            << "set title " << gnuplot_string(std::string("event ") + EVENT_TITLE[e]) << '\n'
            << "set key top left noenhanced font ',9'\n"
            << "set grid\n"
            << "set xrange [0:1]\nset yrange [0:1]\n"
            << "set xlabel 'forecast probability'\nset ylabel 'observed frequency'\n"
            << "unset arrow\n"
            << "set arrow 1 from 0,0 to 1,1 nohead dashtype 2 linecolor rgb '#808080'\n";
    if (!std::isnan(base))
      script_ << "set arrow 2 from 0," << number(base) << " to 1," << number(base)
              << " nohead dashtype 3 linecolor rgb '#808080'\n";
    // The reference lines are arrows, which have no legend entry. The curves of 1/0 are undefined
    // everywhere and draw nothing, but put the matching line style and title into the key.
    script_ << "plot " << dat << " using " << 2 + 3 * e << ':' << 3 + 3 * e
            << " with linespoints pointtype 7 linewidth 2 linecolor rgb '"
            << (e == 0 ? "#2874a6" : "#b03a2e") << "' title 'observed frequency by bin', \\\n"
            << "     1/0 with lines dashtype 2 linecolor rgb '#808080' title 'perfect reliability'"
            << (std::isnan(base) ? ""
                                 : ", \\\n     1/0 with lines dashtype 3 linecolor rgb '#808080' "
                                   "title 'frequency over all cases'")
            << "\n"
            << "set origin " << x0 << ",0.0\nset size 0.5,0.33\nset size noratio\n"
            << "set title 'cases by bin of forecast probability'\n"
            << "set yrange [0:*]\nset ylabel 'cases'\nunset arrow\nunset key\n"
            << "set style fill solid 0.6 border rgb '#606060'\nset boxwidth 0.09\n"
            << "plot " << dat << " using 1:" << 4 + 3 * e << " with boxes linecolor rgb '"
            << (e == 0 ? "#2874a6" : "#b03a2e") << "'\n";
  }
  script_ << "unset multiplot\nset terminal pop\n";
  drawn_.push_back(name + ".png");
  images_.push_back(final_ / (name + ".png"));
}

void Plots::roc_diagram(int lead, const VerificationRow* row) {
  const auto& both = roc_[lead];
  const std::string name = "roc-lead-" + std::to_string(lead);
  std::ostringstream data;
  data << "# threshold, then false_alarm_rate hit_rate of below and of above; the curves run "
          "from (1,1) to (0,0)\n";
  // The curve is closed by hand: at threshold 0 each case is a warning, which is the point (1,1),
  // and the row for 1.0 below ends it at (0,0). Both rows are written without looking at the
  // stored points.
  data << "0.0 1 1 1 1\n";
  bool any = false;
  for (int t = 0; t < ROC_THRESHOLDS; ++t) {
    // One column serves both events: the threshold is taken from the curve for below, so the curve
    // for above has to use the same ones.
    data << fixed(both[0][t].threshold, 1);
    for (int e = 0; e < 2; ++e) {
      data << ' ' << number(both[e][t].false_alarm_rate) << ' ' << number(both[e][t].hit_rate);
      // A point can be drawn only if both its rates are defined. The two added end points do not
      // count, or a lead without any result would get a plot of them alone.
      any |= !std::isnan(both[e][t].hit_rate) && !std::isnan(both[e][t].false_alarm_rate);
    }
    data << '\n';
  }
  data << "1.0 0 0 0 0\n";
  if (!any) return;
  write_data(name + ".dat", data.str());
  // The area is added to a curve's title only when there is a network row for the lead and the
  // score is defined; otherwise the title stands without it.
  const auto area = [&](Score s) {
    const double v = row ? value_of(row->skill, s) : NaN;
    return std::isnan(v) ? std::string() : " (area " + fixed(v, 3) + ")";
  };
  const std::string dat = gnuplot_string(name + ".dat");
  begin_plot();
  // In this script the labels are taken with every ::1::9, which counts rows from 0: row 0 is the
  // added point for threshold 0.0, so the labels start at the first stored threshold and stop
  // after the ninth.
  script_ << "\nreset\n"
          << "set terminal push\n"
          << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
          << "  set terminal pngcairo size 700,700 font 'sans,10'\n"
          << "} else {\n"
          << "  set terminal png size 700,700\n"
          << "}\n"
          << "set output " << gnuplot_string(name + ".png") << '\n'
          << "set title "
          << gnuplot_string("ROC curves of the network, lead " + std::to_string(lead) +
                            optimistic(row) + "; thresholds 0.1 to 0.9")
          << " noenhanced\n"
          << "set key bottom right noenhanced\n"
          << "set grid\nset size ratio -1\n"
          << "set xrange [0:1]\nset yrange [0:1]\n"
          << "set xlabel 'false-alarm rate'\nset ylabel 'hit rate'\n"
          << "set arrow 1 from 0,0 to 1,1 nohead dashtype 2 linecolor rgb '#808080'\n"
          << "plot " << dat << " using 2:3 with linespoints pointtype 7 linewidth 2 linecolor rgb "
          << "'#2874a6' title "
          << gnuplot_string(std::string("below the lower class limit") + area(Score::roc_below))
          << ", \\\n     " << dat
          << " using 4:5 with linespoints pointtype 5 linewidth 2 linecolor rgb '#b03a2e' title "
          << gnuplot_string(std::string("above the upper class limit") + area(Score::roc_above))
          << ", \\\n     " << dat
          << " every ::1::9 using 2:3:1 with labels offset 1.2,-0.6 font ',8' textcolor rgb "
             "'#2874a6' notitle\n"
          << "set terminal pop\n";
  drawn_.push_back(name + ".png");
  images_.push_back(final_ / (name + ".png"));
}

void Plots::draw() {
  const std::string script = script_.str();
  // The final unset output closes the last image, so that it is written out in full. The parts end
  // the same way.
  write_data("plots.gp", script + "\nunset output\n");
  // With no image to draw, the folder still gets its script, and no gnuplot is started or needed.
  if (drawn_.empty()) {
    files_->commit();
    return;
  }
  // plots.gp draws everything; to draw a large network in a few seconds,
  // its plots are split into parts that as many gnuplots draw at once, each
  // part with the settings that open the script. The parts go once drawn.
  const std::size_t parts =
      std::min<std::size_t>(blocks_.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::string> names;
  for (std::size_t k = 0; k < parts; ++k) {
    // Shares the plots out evenly in whole blocks: 10 blocks in 4 parts give 0-2, 2-5, 5-7 and
    // 7-10, each end excluded. As there are never more parts than blocks, no part is empty.
    const std::size_t first = blocks_.size() * k / parts, end = blocks_.size() * (k + 1) / parts;
    // A part runs from the start of its first block to the start of the next part's, and the last
    // one to the end of the script.
    const std::size_t from = blocks_[first],
                      to = end < blocks_.size() ? blocks_[end] : script.size();
    names.push_back("plots-part-" + std::to_string(k + 1) + ".gp");
    write_data(names.back(),
               script.substr(0, blocks_[0]) + script.substr(from, to - from) + "\nunset output\n");
  }
  // This has to come before the processes start, because they read the scripts and data files from
  // the folder by name.
  files_->commit();
  std::vector<std::unique_ptr<Gnuplot>> running;
  // All are started before the first wait; waiting inside this loop would draw the parts one after
  // another. They are held by pointer because a Gnuplot can be neither copied nor moved.
  for (const std::string& name : names) running.push_back(std::make_unique<Gnuplot>(fresh_, name));
  std::string failed;
  // Each process is waited for even after one has failed, so none is still reading its part when
  // the parts are deleted below. The first failure is the one reported.
  for (auto& g : running) {
    const std::string why = g->wait();
    if (failed.empty()) failed = why;
  }
  for (const std::string& name : names) ::unlink((fresh_ / name).c_str());
  if (!failed.empty()) throw Failure{EXIT_IO, failed};
  for (const std::string& png : drawn_) {
    // The image is looked for in fresh_, where gnuplot ran, while the message names its place
    // under final_.
    if (whole_png(fresh_ / png)) continue;
    // gnuplot may end well although it could not write an image whole: the
    // reason is the one a write there meets now (a full disk, a quota).
    const std::string what = "gnuplot did not draw " + (final_ / png).string() + " whole";
    // If the probe can be written there is no system error to quote, and the plain message is
    // thrown instead.
    if (const int e = write_error(fresh_)) fail_io(what, e);
    throw Failure{EXIT_IO, what};
  }
}

}  // namespace wolb2::tools
