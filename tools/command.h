// What the tools share on their command lines: the exit statuses, the
// options, and the reading of one forecast output file into a sink.
#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/output_file.h"

namespace wolb2::tools {

// Exit statuses of the tools.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BAD_FILE =
    1;  // malformed or truncated; the results hold what came before
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_IO = 3;  // a file could not be opened or written, gnuplot failed

struct Options {
  std::filesystem::path file;       // the forecast output file
  std::filesystem::path dir = ".";  // -o DIR
  bool plots = false;               // --plots
  bool help = false, version = false;
};

// Parses FILE [-o DIR] (and --plots where `plots_allowed`); on a usage
// error writes the message and the usage line on `err` and returns false.
bool parse_options(std::string_view tool, std::string_view usage,
                   const std::vector<std::string>& args, bool plots_allowed, Options& options,
                   std::ostream& err);

// Opens the forecast output file `file` for reading; on failure writes
// the message on `err` and returns false.
bool open_input(std::string_view tool, const std::filesystem::path& file, std::ifstream& in,
                std::ostream& err);

// Reads the opened file into `sink`. Returns EXIT_OK, EXIT_BAD_FILE after
// writing the problem (FILE:LINE: message) on `err`, or EXIT_IO on a read
// error.
int read_into(std::string_view tool, const std::filesystem::path& file, std::ifstream& in,
              Sink& sink, std::ostream& err);

}  // namespace wolb2::tools
