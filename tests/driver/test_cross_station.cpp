// What one station of a run hands on to the next. The stations of a run
// are computed one after the other and share these, and only these:
//
//  - the work area: the first "CALL STATS FROM REGRES" line of a station
//    shows WORK(1,IYF) as the stations before left it;
//  - the station header file, read one record per station;
//  - the station data channel, opened afresh for each station;
//  - the console, the error stream and the output file, written in
//    station order, and the stop at the first station that fails.
//
// Each test here shows one of them on a generated network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "whole_run.h"

namespace wolb2::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::size_t count_of(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The G11.4 field at the end of a trace line.
std::string last_field(const std::string& line) { return line.substr(line.size() - 11); }

// A network whose stations differ.
bench::FullRun varied_shape() { return varied_network(14, 77); }

TEST(CrossStation, TheFirstOriginShowsTheWorkAreaAsTheStationsBeforeLeftIt) {
  // Station 3 ends before the forecast period (skipped), and station 5
  // ends at the year before it with an invalid reading there (it reaches
  // the forecast but no origin of it holds data).
  GeneratedNetwork net(varied_shape());
  end_station_at(net, 3, 1950);
  end_station_at(net, 5, 1960);
  set_july(net.data_file(5), 1960, "     99.0");
  const WholeRun run = run_network(net.dir());
  ASSERT_EQ(run.status, 0) << run.errors;

  // WORK(1,IYF) is the statistics mean of the last origin of the latest
  // station that had one; 0 before any station had one. (Here the
  // statistics area lies beyond the sorted values of every station's own
  // statistics, which start at WORK(1).)
  std::string left = " 0.0000E+00";
  bool in_regres = false, first_origin = false;
  int stations = 0, checked = 0, stations_without_origin = 0;
  for (const std::string& line : lines_of(output_of(run))) {
    if (starts(line, "START")) {
      if (stations > 0 && first_origin) ++stations_without_origin;
      ++stations;
      in_regres = false;
      first_origin = true;
    } else if (starts(line, "CALL STATS FROM REGRES")) {
      if (first_origin) {
        EXPECT_EQ(last_field(line), left) << "station " << stations;
        ++checked;
      }
      first_origin = false;
      in_regres = true;
    } else if (starts(line, "WORK(1)=AVG") && in_regres) {
      left = line.substr(11, 11);
      in_regres = false;
    }
  }
  if (first_origin) ++stations_without_origin;
  EXPECT_GE(checked, 10);
  EXPECT_GE(stations_without_origin, 1);  // station 5
  EXPECT_GE(14 - stations, 1);            // station 3
  EXPECT_EQ(count_of(run.console, "NO REGRESSION PERFORMED"), std::size_t(14 - stations));
}

// With a statistics area close to the start of the work area, a station's
// own statistics reach it: its first origin shows one of its own sorted
// values instead (the 13th smallest value of its whole series here).
TEST(CrossStation, OwnSortedValuesCanReachTheStatisticsArea) {
  bench::FullRun f;
  f.stations = 3;
  f.first_year = 1941;
  f.last_year = 1990;
  f.IFIRST = 1981;
  f.ILAST = 1983;
  f.NYWOLB = 1;
  f.NFREQ = 1;
  f.periods = {{1941, 1950}};
  GeneratedNetwork net(f);
  const WholeRun run = run_network(net.dir());
  ASSERT_EQ(run.status, 0) << run.errors;

  // One frequency, no trend: 3 rows; IYF = 1983 - 1981 + 3 = 5, so
  // WORK(1,IYF) is element 3 * 4 + 1 of the area.
  const std::vector<std::string> lines = lines_of(output_of(run));
  int checked = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "CALLING STATS FROM WOLB2") continue;
    // The whole series' values as its first percentile copies them.
    std::vector<std::string> values;
    std::size_t j = i + 1;
    for (; !starts(lines[j], " TRNSFR: NUM=    1"); ++j) {
    }
    for (; starts(lines[j], " TRNSFR: NUM=") && lines[j].size() > 19; ++j)
      values.push_back(last_field(lines[j]));
    ASSERT_GT(values.size(), 13u);
    std::stable_sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
      return std::strtod(a.c_str(), nullptr) < std::strtod(b.c_str(), nullptr);
    });
    for (; !starts(lines[j], "CALL STATS FROM REGRES"); ++j) {
    }
    EXPECT_EQ(last_field(lines[j]), values[12]);
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

// The header file is read one record per station, with no end-of-file
// path: a file short of records ends the run at the first station without
// one, after every station before it has written all of its records (the
// output file is that of a run of the first four stations), and nothing of
// that station (not even its data file) is touched.
TEST(CrossStation, TheHeaderFileIsReadOneRecordPerStation) {
  bench::FullRun f = varied_shape();
  f.stations = 6;
  GeneratedNetwork net(f);
  keep_records(net.header_file(), 4);
  fs::remove(net.data_file(5));
  const WholeRun run = run_network(net.dir());
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.errors.find("fatal input error: end of file"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("(channel 9), after record 4"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("S005.DAT"), std::string::npos) << run.errors;

  f.stations = 4;
  GeneratedNetwork first_four(f);
  const WholeRun four = run_network(first_four.dir());
  ASSERT_EQ(four.status, 0) << four.errors;
  EXPECT_TRUE(output_of(run) == output_of(four));
}

// A station that stops the run ends it there: the stations after it are
// never begun, so a later station's missing data file is not reported.
TEST(CrossStation, AStopEndsTheRunBeforeTheNextStationIsBegun) {
  bench::FullRun f = varied_shape();
  f.stations = 6;
  GeneratedNetwork net(f);
  const std::string second_year = record_of(net.data_file(3), 2);
  replace_record(net.data_file(3), 3, second_year);  // a year twice: not ascending
  fs::remove(net.data_file(4));
  const WholeRun run = run_network(net.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find("(RDDAT): YEARS NOT ASCENDING"), std::string::npos);
  EXPECT_NE(run.errors.find("(RDDAT): YEARS NOT ASCENDING"), std::string::npos) << run.errors;
  EXPECT_TRUE(run.errors.ends_with("\r\nExecution terminated : 0\r\n")) << run.errors;
  // (the console shows a record without its first character)
  EXPECT_EQ(run.console.find("EADING INPUT DATA FILE:  DAT\\S004.DAT"), std::string::npos);
  EXPECT_NE(run.console.find("EADING INPUT DATA FILE:  DAT\\S003.DAT"), std::string::npos);
  EXPECT_EQ(count_of(output_of(run), "DATE IS"), 2u);  // station 3 stops before its "DATE IS"
}

// The diagnostics of the mathematical functions go to the error stream in
// the middle of the console lines of their station: the console is flushed
// before each, so a terminal shows them where they arose.
TEST(CrossStation, MathematicalDiagnosticsStandBetweenTheirStationsConsoleLines) {
  bench::FullRun f = varied_shape();
  f.stations = 4;
  f.EXPON = ".5";
  GeneratedNetwork net(f);
  // A negative July reading in station 2: its square root is not a number.
  set_july(net.data_file(2), std::atoi(record_of(net.data_file(2), 20).substr(0, 8).c_str()),
           "     -3.5");
  const WholeRun run = run_network(net.dir());
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string diagnostic = "wolb2: error of the mathematical function power";
  EXPECT_GE(count_of(run.errors, diagnostic), 1u);
  const std::size_t at = run.both.find(diagnostic);
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(run.both.find("EADING INPUT DATA FILE:  DAT\\S002.DAT"), at);
  EXPECT_GT(run.both.find("EADING INPUT DATA FILE:  DAT\\S003.DAT"), at);
  EXPECT_NE(run.errors.find("in routine TRNSFR, called from REGRES, called from WOLB2"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace wolb2::testing
