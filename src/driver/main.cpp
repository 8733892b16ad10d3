// wolb2: the forecast run in the current directory (or the one given by -C).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/driver.h"
#include "records/records.h"

namespace {

// The signal that asks the run to stop; the record layer looks at it at
// every record boundary. The handler does nothing else, so it may run on
// any thread.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> interrupt_signal{0};

extern "C" void note_signal(int signal) { interrupt_signal.store(signal); }

// SIGINT, SIGTERM and SIGHUP stop the run between two records; one that
// the caller had ignored (nohup, a background job) stays ignored. SIGPIPE
// and SIGXFSZ are ignored, so that a reader that went away and a file size
// limit are write errors with their diagnostics, not a silent end.
void take_signals() {
  struct sigaction ask {};
  ask.sa_handler = note_signal;
  sigemptyset(&ask.sa_mask);
  ask.sa_flags = SA_RESTART;  // a console write waiting on a slow reader goes on
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &ask, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

constexpr const char* USAGE = "usage: wolb2 [-C DIR] [-j N] [--help] [--version]\n";

constexpr const char* HELP =
    "usage: wolb2 [-C DIR] [-j N] [--help] [--version]\n"
    "\n"
    "Makes the year-by-year regression forecasts of one month's value of a\n"
    "station variable for the stations named in the control file WOLB/WOLB.NL\n"
    "(the DOS name c:\\WOLB\\WOLB.NL) under the current directory, and writes\n"
    "them to a new forecast output file such as T0300000.FST there. Progress\n"
    "and the echo of every control value go to standard output.\n"
    "\n"
    "  -C DIR     run as if started in DIR\n"
    "  -j N       compute N stations at once (default: one per processor\n"
    "             available; -j 1 computes one after the other); the files\n"
    "             and the console are the same whatever N is\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 at the normal end (DONE), 1 after an error the program\n"
    "reports, 255 for an unreadable or malformed file, a missing input file,\n"
    "an output file that already exists, a file that cannot be written or\n"
    "too little memory, 2 for a wrong command line, 128 + the signal number\n"
    "when SIGINT, SIGTERM or SIGHUP stopped the run.\n";

// The processors this process may run on.
int processors_available() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// A count of threads: a whole number from 1 on.
bool parse_threads(std::string_view text, int& threads) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, threads);
  return ec == std::errc() && p == end && threads >= 1;
}

int run(int argc, char** argv) {
  std::filesystem::path workdir = ".";
  bool help = false, version = false;
  wolb2::RunOptions options;
  options.threads = processors_available();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-C" && i + 1 < argc) {
      workdir /= argv[++i];  // each -C is taken from the one before, as make does
    } else if (arg.substr(0, 2) == "-j") {
      // -j N or -jN
      const std::string_view count = arg.size() > 2 ? arg.substr(2)
                                     : i + 1 < argc ? std::string_view(argv[++i])
                                                    : "";
      if (!parse_threads(count, options.threads)) {
        std::fputs("wolb2: -j needs a number of threads, 1 or more\n", stderr);
        std::fputs(USAGE, stderr);
        return 2;
      }
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      // Name the argument at fault, its control characters shown as \xNN.
      const std::string shown = wolb2::records::printable(arg);
      if (arg == "-C")
        std::fprintf(stderr, "wolb2: -C needs a directory\n");
      else
        std::fprintf(stderr, "wolb2: unknown argument \"%s\"\n", shown.c_str());
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  if (help || version) {
    errno = 0;
    std::fputs(help ? HELP : "wolb2 " WOLB2_VERSION "\n", stdout);
    if (std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "wolb2: cannot write the standard output: %s\n", std::strerror(errno));
    return 255;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(workdir, ec)) {
    std::fprintf(stderr, "wolb2: -C %s: not a directory\n", workdir.c_str());
    return 2;
  }

  // The console output of a run is large: into a file or a pipe, standard
  // output has a large buffer. On a terminal every console record shows as
  // soon as it is complete. Standard error stays unbuffered and flushes
  // standard output before each write, so the two streams keep their order.
  options.interrupt = &interrupt_signal;
  options.console_on_terminal = ::isatty(STDOUT_FILENO) == 1;
  static char buffer[1 << 20];
  if (!options.console_on_terminal) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const int status = wolb2::WOLB2(workdir, wolb2::system_clock(), std::cout, std::cerr, options);
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  take_signals();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Before the run could begin (its own shortage is the record layer's
    // fatal error).
    std::fputs("\r\nwolb2: fatal error: out of memory while starting the run\r\n", stderr);
    return 255;
  }
}
