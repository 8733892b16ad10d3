// Runs with several threads write exactly what the run with one writes:
// the output file, the console, the error stream (and the two streams as
// one), the exit status, on normal runs and on runs that end early at any
// station, whatever the number of threads. Every run here is compared byte
// for byte with the serial run of the same files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "whole_run.h"

namespace wolb2::testing {
namespace {

namespace fs = std::filesystem;

WholeRun run_with(const fs::path& network, int threads, RunSetup setup = {}) {
  setup.options.threads = threads;
  return run_network(network, setup);
}

// Runs `network` with each thread count and compares every run with the
// serial one; returns the serial run and how the stations were computed in
// the last of the others.
std::pair<WholeRun, StationsComputed> expect_as_serial(const fs::path& network,
                                                       const std::vector<int>& threads,
                                                       const RunSetup& setup = {}) {
  const WholeRun serial = run_with(network, 1, setup);
  StationsComputed computed;
  for (const int n : threads) {
    const WholeRun parallel = run_with(network, n, setup);
    EXPECT_EQ(differences(serial, parallel), "") << "with " << n << " threads";
    computed = parallel.computed;
  }
  return {serial, computed};
}

// Thread counts drawn from a fixed seed, so that a failure can be run again.
std::vector<int> random_thread_counts(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> count(2, 16);
  std::vector<int> counts;
  for (std::size_t i = 0; i < n; ++i) counts.push_back(count(random));
  return counts;
}

// ---------------------------------------------------------------------------
// Whole networks, many times

TEST(ParallelRun, TheExampleNetworkWithRandomThreadCounts) {
  expect_as_serial(fs::path(WOLB2_SOURCE_DIR) / "examples" / "network",
                   random_thread_counts(12, 2024));
}

// 350 stations that differ from one another (first and last years, gaps,
// invalid readings, skipped stations), so that the work area hands a
// different value from station to station.
TEST(ParallelRun, AGenerated350StationNetworkWithRandomThreadCounts) {
  bench::FullRun f;
  f.first_year = 1931;
  f.last_year = 1990;
  f.IFIRST = 1971;
  f.ILAST = 1990;
  f.NFREQ = 3;
  f.NTREND = 1;
  f.periods = {{1931, 1960}, {1961, 1990}};
  f.varied = true;
  f.seed = 350;
  GeneratedNetwork net(f);
  expect_as_serial(net.dir(), random_thread_counts(8, 350));
}

// ---------------------------------------------------------------------------
// Networks made to end early, or to hand values on, at chosen stations

// A control record, chosen by its label (columns 1-7), given a new value.
void set_control(const GeneratedNetwork& net, const std::string& label, const std::string& value) {
  const fs::path control = net.control_file();
  for (std::size_t r = 1; r <= record_count(control); ++r) {
    if (record_of(control, r).rfind(label, 0) == 0) {
      replace_record(control, r, label + std::string(7 - label.size(), ' ') + value);
      return;
    }
  }
  FAIL() << "no control record " << label;
}

// The network the crafted runs start from.
bench::FullRun crafted_shape() { return varied_network(24, 24); }

struct Crafted {
  const char* name;
  std::function<void(bench::FullRun&)> shape;           // changes to the generated network's shape
  std::function<void(const GeneratedNetwork&)> damage;  // then to its files
  RunSetup setup;
  int status;        // how the serial run ends
  const char* says;  // and a text it shows on the console or standard error
  int ahead;         // stations written from their journal when every station is computed ahead
};

void PrintTo(const Crafted& c, std::ostream* os) { *os << c.name; }

class CraftedNetwork : public ::testing::TestWithParam<Crafted> {};

TEST_P(CraftedNetwork, EveryThreadCountWritesWhatTheSerialRunWrites) {
  const Crafted& c = GetParam();
  bench::FullRun f = crafted_shape();
  if (c.shape) c.shape(f);
  GeneratedNetwork net(f);
  if (c.damage) c.damage(net);
  const WholeRun serial = expect_as_serial(net.dir(), {3, 7}, c.setup).first;
  EXPECT_EQ(serial.status, c.status);
  EXPECT_NE(serial.both.find(c.says), std::string::npos) << serial.errors;
  // Every station through a journal: the committer's part of the work
  // (writing journals, and doing again what cannot stand) alone.
  RunSetup ahead = c.setup;
  ahead.options.every_station_ahead = true;
  const auto computed = expect_as_serial(net.dir(), {2, 4, 16}, ahead).second;
  EXPECT_GE(computed.ahead, c.ahead);
}

// A data record with one more year in front: the years from `from` on.
void begin_station_at(const GeneratedNetwork& net, int k, int from) {
  const fs::path data = net.data_file(k);
  std::string all = file_text(data);
  const std::string first = record_of(data, 1);
  const int first_year = std::atoi(first.substr(0, 8).c_str());
  std::string before;
  for (int y = from; y < first_year; ++y) {
    char year[16];
    std::snprintf(year, sizeof year, "%8d", y);
    before += year + first.substr(8) + "\r\n";
  }
  set_file_text(data, before + all);
  std::string header = record_of(net.header_file(), std::size_t(k));
  header.replace(13, 4, std::to_string(from));
  replace_record(net.header_file(), std::size_t(k), header);
}

RunSetup full_disk(std::uint64_t bytes) {
  RunSetup s;
  s.options.fail_output_after = bytes;
  return s;
}

// The system refuses to open station `k`'s data file (as it refuses a
// file that root may not read), on every thread.
RunSetup data_file_refused(int k) {
  RunSetup s;
  s.options.open_error = [name = bench::full_run_data_file(k)](const fs::path& p) {
    return p.filename() == name ? EACCES : 0;
  };
  return s;
}

RunSetup console_fails_after(std::size_t bytes) {
  RunSetup s;
  s.console_limit = bytes;
  return s;
}

constexpr const char* DONE = "Execution terminated : DONE";
constexpr const char* STOP = "Execution terminated : 0";

const Crafted CRAFTED[] = {
    {"Untouched", {}, {}, {}, 0, DONE, 24},
    // The work area's value passes a skipped station and a station with no
    // origin that holds data.
    {"InheritedAcrossSkippedStations",
     {},
     [](const GeneratedNetwork& net) {
       end_station_at(net, 3, 1950);
       end_station_at(net, 5, 1960);
       set_july(net.data_file(5), 1960, "     99.0");
       end_station_at(net, 6, 1955);
     },
     {},
     0,
     "NO REGRESSION PERFORMED",
     24},
    // Every station's own statistics reach the element shown.
    {"OwnSortedValuesShown",
     [](bench::FullRun& f) {
       f.first_year = 1941;
       f.IFIRST = 1981;
       f.ILAST = 1983;
       f.NYWOLB = 1;
       f.NFREQ = 1;
       f.NTREND = 0;
       f.periods = {{1941, 1950}};
       f.varied = false;
     },
     {},
     {},
     0,
     DONE,
     24},
    // A statistics area beyond the work area: the engine grows it, further
    // at each station whose series begins earlier than all before it (and
    // no origin holds data, which a run with such an area needs to go on).
    {"WorkAreaGrows",
     [](bench::FullRun& f) {
       f.stations = 60;
       f.IFIRST = -1000;
       f.ILAST = 1900;
       f.NYWOLB = 30;
       f.periods = {};
     },
     {},
     {},
     0,
     "DATA FOR        1899 IS MISSING",
     15},
    {"AllStationsSkipped",
     [](bench::FullRun& f) { f.IFIRST = 1995; },
     {},
     {},
     0,
     "NO REGRESSION PERFORMED",
     24},
    {"MathematicalDiagnostics",
     [](bench::FullRun& f) { f.EXPON = ".5"; },
     [](const GeneratedNetwork& net) {
       for (const int k : {3, 7, 8, 20}) set_july(net.data_file(k), 1950, "     -4.5");
     },
     {},
     0,
     "error of the mathematical function power",
     24},
    // Station 1 is station 4 again: the same header record and data file.
    {"SameDataFileTwice",
     {},
     [](const GeneratedNetwork& net) {
       replace_record(net.header_file(), 1, record_of(net.header_file(), 4));
       set_control(net, "FILE", "DAT\\S004.DAT");
     },
     {},
     0,
     DONE,
     24},
    // Error stops in the middle of the run, and at its first and last station.
    {"YearsNotAscendingAtStation12",
     {},
     [](const GeneratedNetwork& net) {
       replace_record(net.data_file(12), 5, record_of(net.data_file(12), 4));
     },
     {},
     1,
     "(RDDAT): YEARS NOT ASCENDING",
     11},
    {"YearsNotAscendingAtStation1",
     {},
     [](const GeneratedNetwork& net) {
       replace_record(net.data_file(1), 5, record_of(net.data_file(1), 4));
     },
     {},
     1,
     "(RDDAT): YEARS NOT ASCENDING",
     0},
    {"YearsNotAscendingAtTheLastStation",
     {},
     [](const GeneratedNetwork& net) {
       replace_record(net.data_file(24), 5, record_of(net.data_file(24), 4));
     },
     {},
     1,
     "(RDDAT): YEARS NOT ASCENDING",
     23},
    {"EmptySubPeriodAtStation9",
     [](bench::FullRun& f) {
       f.periods = {{1901, 1930}, {1965, 1975}};
     },
     [](const GeneratedNetwork& net) { end_station_at(net, 9, 1962); },
     {},
     1,
     "(GETMN): NO DATA VALUES",
     8},
    {"OneValueSubPeriodAtStation10",
     [](bench::FullRun& f) {
       f.periods = {{1901, 1930}, {1961, 1970}};
     },
     [](const GeneratedNetwork& net) {
       for (int y = 1961; y <= 1969; ++y) set_july(net.data_file(10), y, "     99.0");
     },
     {},
     1,
     "(GETSD): LESS THAN 2 VALUES",
     9},
    {"TooManyYearsAtStation7",
     [](bench::FullRun& f) {
       f.first_year = 1800;
       f.varied = false;
       f.periods = {{1851, 1900}};
     },
     [](const GeneratedNetwork& net) {
       set_control(net, "NFIRST", " 1780");
       begin_station_at(net, 7, 1785);
     },
     {},
     1,
     "VALUES > MAXIMUM ARRAY LIMIT",
     6},
    // Fatal errors of the record layer at a station.
    {"BadFieldInADataFile",
     {},
     [](const GeneratedNetwork& net) { set_july(net.data_file(11), 1940, "   12x.5 "); },
     {},
     255,
     "a character that does not belong in a numeric field",
     10},
    {"DataFileEndsEarly",
     {},
     [](const GeneratedNetwork& net) { keep_records(net.data_file(13), 30); },
     {},
     255,
     "fatal input error: end of file",
     12},
    {"MissingDataFile",
     {},
     [](const GeneratedNetwork& net) { fs::remove(net.data_file(14)); },
     {},
     255,
     "does not exist",
     13},
    {"DataFileRefused", {}, {}, data_file_refused(12), 255, "Permission denied", 11},
    {"DataFileIsAFolder",
     {},
     [](const GeneratedNetwork& net) {
       fs::remove(net.data_file(15));
       fs::create_directory(net.data_file(15));
     },
     {},
     255,
     "is a directory, not a file",
     14},
    {"ShortHeaderFile",
     {},
     [](const GeneratedNetwork& net) { keep_records(net.header_file(), 17); },
     {},
     255,
     "(channel 9), after record 17",
     17},
    {"BadHeaderField",
     {},
     [](const GeneratedNetwork& net) {
       std::string h = record_of(net.header_file(), 16);
       h.replace(2, 3, "1x2");
       replace_record(net.header_file(), 16, h);
     },
     {},
     255,
     "(channel 9), record 16",
     15},
    // A station whose data file is the output file: it reads what the run
    // has written out by then.
    {"DataFileIsTheOutputFile",
     [](bench::FullRun& f) { f.stations = 12; },
     [](const GeneratedNetwork& net) {
       const fs::path control = net.control_file();
       for (std::size_t r = 1; r <= record_count(control); ++r)
         if (record_of(control, r) == "FILE   DAT\\S010.DAT")
           replace_record(control, r, "FILE   T0700000.FST");
     },
     {},
     255,
     "file \"T0700000.FST\" (channel 13)",
     9},
    // The disk fills up: before the first record, within the first buffer,
    // at its end, in the middle of the run, late in it.
    {"FullDiskAtOnce", {}, {}, full_disk(0), 255, "no record is in the file", 4},
    {"FullDiskEarly", {}, {}, full_disk(70000), 255, "fatal write error", 4},
    {"FullDiskAtTheFirstBuffer",
     {},
     {},
     full_disk(std::uint64_t(1) << 20),
     255,
     "fatal write error",
     7},
    {"FullDiskMidRun", {}, {}, full_disk(2500000), 255, "fatal write error", 11},
    {"FullDiskLate", {}, {}, full_disk(7000000), 255, "fatal write error", 24},
    // The console fails: within the first station, and later in the run.
    {"ConsoleFailsEarly", {}, {}, console_fails_after(12000), 255, "the console", 1},
    {"ConsoleFailsLate", {}, {}, console_fails_after(60000), 255, "the console", 6},
};

INSTANTIATE_TEST_SUITE_P(Cases, CraftedNetwork, ::testing::ValuesIn(CRAFTED),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte limit of a small run's output file, with threads: the same
// diagnostic, console and file as the serial run at each.
TEST(ParallelRun, AFullDiskAtRandomPlaces) {
  bench::FullRun f = crafted_shape();
  f.stations = 8;
  GeneratedNetwork net(f);
  const std::size_t size = output_of(run_with(net.dir(), 1)).size();
  ASSERT_GT(size, 0u);
  std::mt19937 random(88);
  std::uniform_int_distribution<std::size_t> at(0, size);
  for (int i = 0; i < 12; ++i) {
    const std::size_t limit = at(random);
    SCOPED_TRACE("the disk takes " + std::to_string(limit) + " bytes");
    expect_as_serial(net.dir(), random_thread_counts(2, unsigned(limit)), full_disk(limit));
  }
}

}  // namespace
}  // namespace wolb2::testing
