// wolb2-extract: the result records of a forecast output file as tidy CSV
// tables, for R, Python or a spreadsheet.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/command.h"

namespace wolb2::tools {

// Writes stations.csv, statistics.csv, regressions.csv, coefficients.csv
// and forecasts.csv of `options.file` into `options.dir` (created when
// missing), then lists them on `out`. The tables are replaced only when the
// whole file was read and every table written; otherwise the folder is left
// as it was and the Failure says why.
int extract(const Options& options, Steps& steps, std::ostream& out);

// The command: wolb2-extract FILE [-o DIR].
int extract_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wolb2::tools
