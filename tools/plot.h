// The plots of a hindcast verification, drawn by gnuplot: per station the
// observed series with the lead-1 forecasts and the class-limit band, for
// the network the skill by lead time.
#pragma once

#include <filesystem>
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
  void skill(const std::vector<VerificationRow>& rows);
  // Writes plots.gp and runs gnuplot on it in the plots folder. Returns
  // EXIT_OK, or EXIT_IO with the reason on `err`.
  int make(std::ostream& err);
  // The PNG files the script draws, in order.
  const std::vector<std::filesystem::path>& images() const { return images_; }

 private:
  bool write_data(const std::string& name, const std::string& text);
  std::filesystem::path dir_;
  std::ostringstream script_;
  std::vector<std::filesystem::path> images_;
  std::set<std::string> names_;
  bool ok_ = true;
};

// A text as a gnuplot string constant.
std::string gnuplot_string(const std::string& text);

}  // namespace wolb2::tools
