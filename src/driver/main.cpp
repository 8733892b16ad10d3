// wolb2: the forecast run in the current directory (or the one given by -C).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/driver.h"

namespace {

constexpr const char* USAGE = "usage: wolb2 [-C DIR] [--help] [--version]\n";

constexpr const char* HELP =
    "usage: wolb2 [-C DIR] [--help] [--version]\n"
    "\n"
    "Makes the year-by-year regression forecasts of one month's value of a\n"
    "station variable for the stations named in the control file WOLB/WOLB.NL\n"
    "(the DOS name c:\\WOLB\\WOLB.NL) under the current directory, and writes\n"
    "them to a new forecast output file such as T0300000.FST there. Progress\n"
    "and the echo of every control value go to standard output.\n"
    "\n"
    "  -C DIR     run as if started in DIR\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 at the normal end (DONE), 1 after an error the program\n"
    "reports, 255 for an unreadable or malformed file, a missing input file or\n"
    "an output file that already exists, 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path workdir = ".";
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-C" && i + 1 < argc) {
      workdir /= argv[++i];  // each -C is taken from the one before, as make does
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      // Name the argument at fault, its control characters shown as \xNN.
      std::string shown;
      for (const char c : arg) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
          shown.push_back(c);
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          shown += hex;
        }
      }
      if (arg == "-C")
        std::fprintf(stderr, "wolb2: -C needs a directory\n");
      else
        std::fprintf(stderr, "wolb2: unknown argument \"%s\"\n", shown.c_str());
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (help) {
    std::fputs(HELP, stdout);
    return 0;
  }
  if (version) {
    std::fputs("wolb2 " WOLB2_VERSION "\n", stdout);
    return 0;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(workdir, ec)) {
    std::fprintf(stderr, "wolb2: -C %s: not a directory\n", workdir.c_str());
    return 2;
  }

  // The console output of a run is large: give standard output a large
  // buffer. Standard error stays unbuffered and flushes standard output
  // before each write, so the two streams keep their order.
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const int status = wolb2::WOLB2(workdir, wolb2::system_clock(), std::cout, std::cerr);
  std::cout.flush();
  return status;
}
