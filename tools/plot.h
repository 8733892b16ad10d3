// The plots of a hindcast verification, drawn by gnuplot: per station the
// observed series with the hindcasts of one lead, the class-limit band and
// the outlook; for the network the skill by lead time against every
// reference, and per lead the reliability diagrams and ROC curves.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/verify.h"

namespace wolb2::tools {

class Plots {
 public:
  // Plots go into `dir` (created when missing): a data file per plot, the
  // gnuplot script plots.gp that draws them all, and the PNG files.
  explicit Plots(const std::filesystem::path& dir);
  const std::filesystem::path& dir() const { return dir_; }

  void station(const StationSeries& series);
  // The network's reliability bins and ROC curve of an event at a lead.
  void reliability(int lead, int event, const std::array<ReliabilityBin, RELIABILITY_BINS>& bins);
  void roc(int lead, int event, const std::array<RocPoint, ROC_THRESHOLDS>& curve);
  // The network plots: skill by lead, and per lead the reliability
  // diagrams and the ROC curves.
  void network(const std::vector<VerificationRow>& rows);
  // Writes plots.gp and runs gnuplot on it in the plots folder. Returns
  // EXIT_OK, or EXIT_IO with the reason on `err`.
  int make(std::ostream& err);
  // The PNG files the script draws, in order.
  const std::vector<std::filesystem::path>& images() const { return images_; }

 private:
  bool write_data(const std::string& name, const std::string& text);
  // Marks where the script of the next plot begins.
  void begin_plot() { blocks_.push_back(static_cast<std::size_t>(script_.tellp())); }
  std::vector<std::size_t> blocks_;
  void skill(const std::vector<VerificationRow>& rows);
  void reliability_diagram(int lead, const VerificationRow* network);
  void roc_diagram(int lead, const VerificationRow* network);
  std::map<int, std::array<std::array<ReliabilityBin, RELIABILITY_BINS>, 2>> reliability_;
  std::map<int, std::array<std::array<RocPoint, ROC_THRESHOLDS>, 2>> roc_;
  std::filesystem::path dir_;
  std::ostringstream script_;
  std::vector<std::filesystem::path> images_;
  std::set<std::string> names_;
  bool ok_ = true;
};

// A text as a gnuplot string constant.
std::string gnuplot_string(const std::string& text);

// The name of the station variable of a variable code, for a value axis.
std::string variable_name(int ivar);

}  // namespace wolb2::tools
