// The plots of a hindcast verification, drawn by gnuplot: per station the
// observed series with the lead-1 forecasts and the class-limit band, for
// the network the skill by lead time.
//
// Nothing from the file or the command line reaches gnuplot as a command:
// the values go through data files, every text (a station's name in a
// title, a file name) is a quoted gnuplot string (gnuplot_string), and
// gnuplot runs on the script as its file argument, without a shell.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/files.h"
#include "tools/verify.h"

namespace wolb2::tools {

class Plots {
 public:
  // The plots go into `parent`/plots, a fresh folder that replaces the old
  // one (and its images of stations no longer in the file) when `parent`
  // commits: a data file per plot, the gnuplot script plots.gp and the PNG
  // files.
  explicit Plots(OutputFolder& parent);

  void station(const StationSeries& series);
  void skill(const std::vector<VerificationRow>& rows);
  // Writes the script and runs gnuplot on it; every image must come out
  // whole. A failure (a write, gnuplot missing or failing, an image cut
  // short) is a Failure with the reason.
  void draw();
  // The PNG files, under the names they have once the folder is in place.
  const std::vector<std::filesystem::path>& images() const { return images_; }
  // The script, likewise.
  std::filesystem::path script() const { return final_ / "plots.gp"; }

 private:
  void write(const std::string& name, const std::string& text);
  std::filesystem::path final_, fresh_;
  std::unique_ptr<OutputFolder> files_;
  std::string script_;
  std::vector<std::filesystem::path> images_;
  std::vector<std::string> drawn_;  // the PNG files' names
  std::set<std::string> names_;
};

// A text as a gnuplot string constant: single-quoted, its quotes doubled,
// and every control character (a line end among them, which would end the
// command) made a blank.
std::string gnuplot_string(std::string_view text);

// Whether `name` is a file the plots folder holds: what an earlier run left
// there may be replaced.
bool plot_file(std::string_view name);

}  // namespace wolb2::tools
