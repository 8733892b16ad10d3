// wolb2-check: reads a run folder as wolb2 would (the control file's records
// and layouts, the name mapping, the header and data layouts, the limits of
// the variables, the record layer's own field conversion) and runs nothing.
// Every finding names its file, line and column.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tools/findings.h"

namespace wolb2::tools {

// What a check read, for its summary line.
struct CheckCounts {
  int run_folders = 0;
  int stations = 0;
};

// Checks the run folder `dir`; its files are named in the findings as
// `prefix` followed by their path relative to `dir`.
void check_run_folder(const std::filesystem::path& dir, const std::string& prefix,
                      Findings& findings, CheckCounts& counts);

// Checks `dir`: a run folder, or a folder whose subfolders are run folders
// (as wolb2-import makes them for several runs), each in name order.
void check_folder(const std::filesystem::path& dir, Findings& findings, CheckCounts& counts);

// The command: wolb2-check [DIR] [--werror]. Findings and the summary go to
// `out`; exit status 0 without errors, 1 with errors (with --werror also
// with warnings), 2 for a bad command line, 3 when `out` cannot be written
// or memory runs out.
int check_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wolb2::tools
