// wolb2-extract: the result records of a forecast output file as tidy CSV
// tables, for R, Python or a spreadsheet.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace wolb2::tools {

// Writes stations.csv, statistics.csv, regressions.csv, coefficients.csv
// and forecasts.csv for `file` into `dir` (created when missing). A
// malformed or truncated file is reported with its line; the tables then
// hold everything read before it. Returns the tool's exit status.
int extract(const std::filesystem::path& file, const std::filesystem::path& dir, std::ostream& out,
            std::ostream& err);

// The command: wolb2-extract FILE [-o DIR].
int extract_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wolb2::tools
