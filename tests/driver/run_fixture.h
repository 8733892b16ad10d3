// Whole runs in-process on a fixture folder, compared with expected files.
//
// tests/fixtures/NAME/input     the working directory at the start of the run
// tests/fixtures/NAME/expected  console, stderr, status, and out/ with every
//                               file the run creates
// With WOLB2_UPDATE_EXPECTED=1 a run writes its results as the expected files
// instead (to be checked by hand before they are committed).
#pragma once

#include <filesystem>
#include <string>

#include "driver/driver.h"

namespace wolb2::testing {

// The clock of every fixture run: 15 March 1998, 10:42.
Clock fixed_clock();

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// Where two byte strings first differ, as line and column, with both lines.
std::string first_difference(const std::string& expected, const std::string& actual);

struct Outcome {
  int status = -1;
  std::string console, errors;
};

// Runs WOLB2 in `dir`.
Outcome run_in(const std::filesystem::path& dir);

// A fresh, empty scratch directory for one test.
std::filesystem::path scratch_dir(const std::string& name);

}  // namespace wolb2::testing
