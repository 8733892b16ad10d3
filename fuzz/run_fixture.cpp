// The fixture network of the whole-run fuzz targets, and the checks of a run.
#include "run_fixture.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "driver/driver.h"
#include "fuzz_support.h"
#include "tools/output_file.h"

namespace wolb2::fuzz {

// ---------------------------------------------------------------------------
// The fixture network: three stations, the second with a gap and an invalid
// reading, the third too short for the regression.

namespace {

constexpr const char* CONTROL = "WOLB/WOLB.NL";
constexpr const char* HEADER = "WOLB/STATIONS.HDR";
constexpr const char* FIRST_DATA = "DATA/ST1.DAT";
// An earlier run's output file (IVAR 2, MONTH 5) that no run may touch.
constexpr const char* EARLIER_OUTPUT = "R0500000.FST";
constexpr const char* EARLIER_CONTENT = "AN EARLIER RUN'S FORECASTS\r\n";

std::string control_file() {
  return "IVAR   1\n"
         "MONTH  3\n"
         "IFIRST 1981\n"
         "ILAST  1985\n"
         "NYWOLB 2\n"
         "NFIRST 1951\n"
         "NLAST  1990\n"
         "NSTATS 2\n"
         "PERIOD 1951   TO   1970\n"
         "PERIOD 1961   TO   1980\n"
         "I343   0\n"
         "NTREND 1\n"
         "EXPON  1.\n"
         "EXPTRD 0.\n"
         "FACTOR 1.\n"
         "NFREQ  2\n"
         "FREQ   .09091\n"
         "FREQ   .25\n"
         "NSTA   3\n"
         "FILDAT DATA\\ST1.DAT\n"
         "FILDAT DATA\\ST2.DAT\n"
         "FILDAT DATA\\ST3.DAT\n"
         "FILHDR C:\\WOLB\\STATIONS.HDR\n"
         "FILTIM C:\\WOLB\\TIMES.DAT\n"
         "MODEL  HARMREG\n";
}

struct Station {
  int number, first, last;
  const char* name;
};
constexpr Station STATIONS[] = {
    {6610, 1951, 1990, "NORDHAFEN"},
    {6620, 1951, 1990, "SEEWIL"},
    {6630, 1951, 1975, "BIRKENAU"},
};

std::string header_file() {
  std::string all;
  char line[96];
  for (const Station& s : STATIONS) {
    std::snprintf(line, sizeof line, "%8d     %4d     %4d %8.1f %8.1f%6d.%-18s\r\n", s.number,
                  s.first, s.last, 54.3, 10.1, 27, s.name);
    all += line;
  }
  return all;
}

std::string data_file(int station) {
  const Station& s = STATIONS[station];
  std::string all;
  char field[32];
  for (int year = s.first; year <= s.last; ++year) {
    if (station == 1 && year == 1960) continue;  // a year the file lacks
    std::snprintf(field, sizeof field, "%8d", year);
    all += field;
    for (int month = 1; month <= 12; ++month) {
      double v = 0.1 * ((year * 37 + month * 11 + station * 5) % 97) + month;
      if (station == 1 && year == 1965 && month == 3) v = 99.0;  // not a valid reading
      std::snprintf(field, sizeof field, "%9.1f", v);
      all += field;
    }
    all += "\r\n";
  }
  return all;
}

const char* fuzzed_path(Fuzzed which) {
  switch (which) {
    case Fuzzed::control:
      return CONTROL;
    case Fuzzed::header:
      return HEADER;
    case Fuzzed::data:
      break;
  }
  return FIRST_DATA;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The name the program builds for its output file: a letter, the month's
// two digits, 00000 and .FST.
bool output_name(const std::string& name) {
  if (name.size() != 12 || name.compare(3, 9, "00000.FST") != 0) return false;
  return std::string_view("TRPCH").find(name[0]) != std::string_view::npos &&
         std::isdigit(static_cast<unsigned char>(name[1])) &&
         std::isdigit(static_cast<unsigned char>(name[2]));
}

std::string run_report(int status, const std::ostringstream& out, const std::ostringstream& err) {
  std::string console = out.str();
  if (console.size() > 2000) console = "..." + console.substr(console.size() - 2000);
  return "status " + std::to_string(status) + "\n-- stderr:\n" + err.str() +
         "\n-- console (end):\n" + console;
}

}  // namespace

std::string fixture_file(Fuzzed which) {
  switch (which) {
    case Fuzzed::control:
      return control_file();
    case Fuzzed::header:
      return header_file();
    case Fuzzed::data:
      break;
  }
  return data_file(0);
}

namespace {

struct RunResult {
  int status;
  std::string console, errors, output;
};

// The output file reads whole with the result tools exactly when the run
// wrote it whole, or stopped exactly between two stations (the header file
// ended or held a bad record), which no reader can tell from a shorter run.
// A run whose every station the last-year test skipped, though their data
// reach the last year needed (a run without a forecast origin), cannot be
// told from a file cut after them: the reader reports it so.
void check_output_reads(int status, const std::string& errors, const std::string& output) {
  struct : tools::Sink {
  } ignore;
  std::istringstream in(output);
  const std::optional<tools::Problem> problem = tools::read_output_file(in, ignore);
  const std::string said =
      problem ? std::to_string(problem->line) + ": " + problem->message : "read whole";
  if (status == 0) {
    const bool forecast =
        output.rfind("START", 0) == 0 || output.find("\nSTART") != std::string::npos;
    check(!problem ||
              (!forecast && problem->message.find("no station of the file reached its forecast") !=
                                std::string::npos),
          "the output file of a whole run does not read whole", said);
  } else if (!problem) {
    check(errors.find("fatal input error") != std::string::npos &&
              errors.find("STATIONS.HDR") != std::string::npos,
          "the output file of a stopped run reads whole", errors);
  }
}

RunResult run_once(Fuzzed which, std::string_view bytes, int threads) {
  namespace fs = std::filesystem;
  const fs::path dir = scratch() / "run";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "WOLB");
  fs::create_directories(dir / "DATA");
  put_file(dir / CONTROL, control_file());
  put_file(dir / HEADER, header_file());
  for (int s = 0; s < 3; ++s)
    put_file(dir / ("DATA/ST" + std::to_string(s + 1) + ".DAT"), data_file(s));
  put_file(dir / fuzzed_path(which), bytes);
  put_file(dir / EARLIER_OUTPUT, EARLIER_CONTENT);
  const timeval earlier[2] = {{631152000, 0}, {631152000, 0}};  // 1 January 1990
  ::utimes((dir / EARLIER_OUTPUT).c_str(), earlier);

  const Clock clock{[] { return DosDateTime{{1998, 3, 14}, {9, 26, 53, 58}}; }};
  std::ostringstream out, err;
  RunOptions options;
  options.threads = threads;
  const int status = WOLB2(dir, clock, out, err, options);
  const std::string e = err.str();

  check(status == 0 || status == 1 || status == 255, "an exit status other than 0, 1 or 255",
        run_report(status, out, err));
  if (status == 0) {
    check(ends_with(e, "\r\nExecution terminated : DONE\r\n"), "DONE without its termination line",
          run_report(status, out, err));
  } else if (status == 1) {
    check(ends_with(e, "\r\nExecution terminated : 0\r\n"),
          "an error stop without its termination line", run_report(status, out, err));
    check(out.str().find("***** ERROR *****") != std::string::npos,
          "an error stop without an error line", run_report(status, out, err));
  } else {
    check(
        e.find("\r\nwolb2: ") != std::string::npos && e.find("  in routine ") != std::string::npos,
        "a fatal end without its diagnostic", run_report(status, out, err));
    check(e.find("\r\nwolb2: internal error") == std::string::npos, "an internal error",
          run_report(status, out, err));
  }

  struct stat st {};
  check(::stat((dir / EARLIER_OUTPUT).c_str(), &st) == 0 && st.st_mtime == 631152000 &&
            slurp(dir / EARLIER_OUTPUT) == EARLIER_CONTENT,
        "an existing output file was touched", run_report(status, out, err));

  // Nothing created but the output file; every record in it whole.
  RunResult result{status, out.str(), e, {}};
  static const std::set<std::string> fixture{"WOLB", "DATA", EARLIER_OUTPUT};
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (fixture.count(name) != 0) continue;
    check(output_name(name) && entry.is_regular_file(),
          "a file other than the output file was created", name);
    result.output = slurp(entry.path());
    check(result.output.empty() || ends_with(result.output, "\r\n"),
          "the output file ends inside a record", run_report(status, out, err));
  }
  check_output_reads(status, e, result.output);
  fs::remove_all(dir, ignored);
  return result;
}

}  // namespace

void run_fixture(Fuzzed which, std::string_view bytes) {
  // Nothing a run leaves behind in the process may change the next run,
  // and stations computed in parallel write what one after the other do.
  const RunResult first = run_once(which, bytes, 1);
  const RunResult second = run_once(which, bytes, 1);
  check(first.status == second.status && first.console == second.console &&
            first.errors == second.errors && first.output == second.output,
        "a second run of the same files differs from the first", second.errors);
  const RunResult parallel = run_once(which, bytes, 3);
  check(first.status == parallel.status && first.console == parallel.console &&
            first.errors == parallel.errors && first.output == parallel.output,
        "a run with three threads differs from the run with one", parallel.errors);
}

}  // namespace wolb2::fuzz
