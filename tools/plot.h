// The plots of a hindcast verification, drawn by gnuplot: per station the
// observed series with the hindcasts of one lead, the class-limit band and
// the outlook; for the network the skill by lead time against every
// reference, and per lead the reliability diagrams and ROC curves.
//
// Nothing from the files or the command line reaches gnuplot as a command:
// the values go through data files, every text (a station's name in a
// title, a file name) is a quoted gnuplot string (gnuplot_string), and
// gnuplot runs on its scripts as their file argument, without a shell.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/files.h"
#include "tools/verify.h"

namespace wolb2::tools {

class Plots {
 public:
  // The plots go into `parent`/plots, a fresh folder that replaces the old
  // one (and its images of stations no longer in the files) when `parent`
  // commits: a data file per plot, the gnuplot script plots.gp that draws
  // them all, and the PNG files.
  explicit Plots(OutputFolder& parent);

  void station(const StationSeries& series);
  // The network's reliability bins and ROC curve of an event at a lead.
  void reliability(int lead, int event, const std::array<ReliabilityBin, RELIABILITY_BINS>& bins);
  void roc(int lead, int event, const std::array<RocPoint, ROC_THRESHOLDS>& curve);
  // The network plots: skill by lead, and per lead the reliability
  // diagrams and the ROC curves.
  void network(const std::vector<VerificationRow>& rows);
  // Writes plots.gp and runs gnuplot on it; every image must come out
  // whole. A failure (a write, gnuplot missing or failing, an image cut
  // short) is a Failure with the reason.
  void draw();
  // The PNG files the script draws, in order, under the names they have
  // once the folder is in place; the script likewise.
  const std::vector<std::filesystem::path>& images() const { return images_; }
  std::filesystem::path script() const { return final_ / "plots.gp"; }

 private:
  void write_data(const std::string& name, const std::string& text);
  // Marks where the script of the next plot begins.
  void begin_plot() { blocks_.push_back(static_cast<std::size_t>(script_.tellp())); }
  std::vector<std::size_t> blocks_;
  void skill(const std::vector<VerificationRow>& rows);
  void reliability_diagram(int lead, const VerificationRow* network);
  void roc_diagram(int lead, const VerificationRow* network);
  std::map<int, std::array<std::array<ReliabilityBin, RELIABILITY_BINS>, 2>> reliability_;
  std::map<int, std::array<std::array<RocPoint, ROC_THRESHOLDS>, 2>> roc_;
  std::filesystem::path final_, fresh_;
  std::unique_ptr<OutputFolder> files_;
  std::ostringstream script_;
  std::vector<std::filesystem::path> images_;
  std::vector<std::string> drawn_;  // the PNG files' names
  std::set<std::string> names_;
};

// A text as a gnuplot string constant: single-quoted, its quotes doubled,
// and every control character (a line end among them, which would end the
// command) made a blank.
std::string gnuplot_string(std::string_view text);

// Whether `name` is a file that the plots folder holds: what an earlier run
// left there may be replaced.
bool plot_file(std::string_view name);

// The name of the station variable of a variable code, for a value axis.
std::string variable_name(int ivar);

}  // namespace wolb2::tools
