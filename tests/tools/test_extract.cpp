// The extractor on the hand-made output file: its tables, and what a
// malformed or truncated file gives.
#include <functional>

#include "tests/tools/tools_test_util.h"
#include "tools/command.h"
#include "tools/extract.h"
#include "tools/output_file.h"

namespace wolb2::tools {
namespace {

using testing::join;
using testing::lines_of;
using testing::ScratchDir;
using testing::small_file;
using testing::table;
using testing::write_file;

TEST(Extract, TablesOfTheHandMadeFile) {
  ScratchDir d;
  write_file(d.path() / "T0700000.FST", small_file());
  std::ostringstream out, err;
  EXPECT_EQ(extract(d.path() / "T0700000.FST", d.path() / "t", out, err), EXIT_OK);
  EXPECT_EQ(err.str(), "");

  EXPECT_EQ(
      table(d.path() / "t" / "stations.csv"),
      "station,name,forecast,file_first_year,file_last_year,header1,header2,header3,month,ivar,"
      "first_year,last_year,years,date,nywolb,nfreq,groups,i343,model\n"
      "1234,TESTDORF,1,1971,1976,47.5,8.5,500.,7,1,1971,1976,6,980315,2,1,2,0,TESTMODL\n"
      "5678,ZWEITHAUSEN,1,1971,1976,47.5,8.5,500.,7,1,1971,1976,6,980315,2,1,2,0,TESTMODL\n"
      "9999,KURZ,0,1901,1950,46.0,7.0,1200.,,,,,,,,,,,\n");
  // Missing observed years (100099.00, 100009.00) and the forecast that is
  // not a number (??????????) are empty cells.
  EXPECT_EQ(table(d.path() / "t" / "forecasts.csv"),
            "station,origin,year,lead,observed_at_origin,forecast,observed\n"
            "1234,1973,1974,1,10.00,10.50,11.50\n"
            "1234,1973,1975,2,10.00,10.00,9.50\n"
            "1234,1974,1975,1,11.50,10.00,9.50\n"
            "1234,1974,1976,2,11.50,11.00,\n"
            "1234,1975,1976,1,9.50,10.20,\n"
            "1234,1975,1977,2,9.50,10.40,\n"
            "5678,1973,1974,1,20.00,21.50,22.00\n"
            "5678,1973,1975,2,20.00,20.70,\n"
            "5678,1974,1975,1,22.00,20.00,\n"
            "5678,1974,1976,2,22.00,,21.00\n");
  // Station 1234 keeps the five-year predictor; 5678 has it dropped.
  const std::string coefs = table(d.path() / "t" / "coefficients.csv");
  EXPECT_EQ(coefs.substr(0, coefs.find("1234,1974")),
            "station,origin,ipred,predictor,freq_index,frequency,coefficient\n"
            "1234,1973,2,cos,1,0.2500,0.500\n"
            "1234,1973,3,sin,1,0.2500,-0.250\n"
            "1234,1973,4,five_year_mean,,,0.125\n");
  EXPECT_NE(coefs.find("5678,1974,2,cos,1,0.2500,0.500\n5678,1974,3,sin,1,0.2500,-0.250\n"),
            std::string::npos);
  EXPECT_EQ(coefs.find("5678,1973,4"), std::string::npos);

  const std::string regre = table(d.path() / "t" / "regressions.csv");
  EXPECT_EQ(lines_of(regre)[1], "1234,1973,1971,3,10.000,0.900,10.000,0.900,10.000,9.000,11.000");
  const auto stats = lines_of(table(d.path() / "t" / "statistics.csv"));
  ASSERT_EQ(stats.size(), 10u);
  EXPECT_EQ(stats[1], "1234,series,,1971,1976,6,10.500,1.000,10.400,9.800,11.100");
  EXPECT_EQ(stats[2], "1234,period,1,1971,1973,3,10.000,0.800,10.000,9.500,10.500");
  EXPECT_EQ(stats[3], "1234,origin,,1971,1973,3,10.000,0.900,10.000,9.000,11.000");
}

// Counts what the reader hands on.
struct Counter : Sink {
  long stations = 0, forecasts = 0, coefficients = 0;
  void station(const Station&) override { ++stations; }
  void coefficient(const Station&, const Coefficient&) override { ++coefficients; }
  void forecast(const Station&, const Forecast&) override { ++forecasts; }
};

std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  ADD_FAILURE() << "no line " << line;
  return 0;
}

TEST(Extract, TruncatedFileKeepsWhatWasRead) {
  ScratchDir d;
  auto lines = lines_of(small_file());
  // Ends after the first forecast of 5678 from 1973, line 83.
  lines.resize(index_of(lines, "WOLBS1974 1     20.00     21.50     22.00") + 1);
  write_file(d.path() / "T.FST", join(lines));
  std::ostringstream out, err;
  EXPECT_EQ(extract(d.path() / "T.FST", d.path(), out, err), EXIT_BAD_FILE);
  EXPECT_EQ(
      err.str(),
      "wolb2-extract: " + (d.path() / "T.FST").string() +
          ":83: the file ends inside the results of station 5678 (ZWEITHAUSEN): its results "
          "end inside forecast origin 1973 (1 of 2 WOLBS records) (a truncated file, or a run "
          "that stopped on an error)\n");
  const auto forecasts = lines_of(table(d.path() / "forecasts.csv"));
  ASSERT_EQ(forecasts.size(), 8u);
  EXPECT_EQ(forecasts.back(), "5678,1973,1974,1,20.00,21.50,22.00");
  EXPECT_EQ(lines_of(table(d.path() / "coefficients.csv")).size(), 12u);  // 9 of 1234, 2 of 5678
}

// A file cut at a line end shows where the results stop short of what the
// file itself announces: the origins due (the present years among the
// origins, from the series lines), the START record of a station that the
// last-year test does not skip, the DATE IS record after a header copy.
TEST(Extract, TruncatedFilesAreNoticed) {
  const std::string testdorf =
      "    1234     1971     1976     47.5      8.5   500.TESTDORF          ";
  const std::string zweithausen =
      "    5678     1971     1976     47.5      8.5   500.ZWEITHAUSEN       ";
  struct Case {
    std::string station;    // the header line of the station the file ends in
    std::string last_line;  // the file ends after the first such line after it
    std::string message;
    long forecasts;
  } const cases[] = {
      {testdorf, "WOLBS1976 2     11.50     11.00 100099.00",
       "the file ends inside the results of station 1234 (TESTDORF): its results end after "
       "forecast origin 1974; "
       "origin 1975 is due (its year is present)",
       4},
      {zweithausen, zweithausen,
       "the file ends after the header record of station 5678 (ZWEITHAUSEN), before its DATE IS "
       "record",
       6},
      {zweithausen, "1ST LOOP: IYR=     3IYFST=  1971IYLST=  1976OBSD= 20.00    ",
       "the file ends inside the results of station 5678 (ZWEITHAUSEN): its results end inside its "
       "series trace "
       "lines, before CALLING GETMSK FROM WOLB2",
       6},
      {zweithausen, "2ND LOOP: IYR=     7IYFST=  1971IYLST=  1976OBSD=0.1000E+06",
       "the file ends inside the results of station 5678 (ZWEITHAUSEN): it has no START record, "
       "though its data "
       "reach 1976, not before IFIRST - 1 = 1973",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_line);
    auto lines = lines_of(small_file());
    std::size_t end = index_of(lines, c.station);
    while (end < lines.size() && lines[end] != c.last_line) ++end;
    ASSERT_LT(end, lines.size());
    lines.resize(++end);
    std::istringstream in(join(lines));
    Counter n;
    const auto problem = read_output_file(in, n);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, end);
    EXPECT_EQ(problem->message,
              c.message + " (a truncated file, or a run that stopped on an error)");
    EXPECT_EQ(n.forecasts, c.forecasts);
  }
}

TEST(Extract, MalformedFilesNameTheLine) {
  using Lines = std::vector<std::string>;
  const std::string a1975 = "WOLBS1975 1     11.50     10.00      9.50";  // 1234 from 1974, line 35
  struct Case {
    const char* what;
    std::function<std::size_t(Lines&)> edit;  // returns the line (1-based) the problem is at
    std::string message;
    long forecasts;  // handed on before the problem
  };
  const Case cases[] = {
      {"a field that is not a number",
       [&](Lines& l) {
         const std::size_t i = index_of(l, a1975);
         l[i] = "WOLBS1975 1     11.50     1O.00      9.50";
         return i + 1;
       },
       "forecast field \"     1O.00\" is not a number", 2},
      {"a short record",
       [&](Lines& l) {
         const std::size_t i = index_of(l, a1975);
         l[i] = a1975.substr(0, 30);
         return i + 1;
       },
       "WOLBS record is 30 characters long, not 41", 2},
      {"a forecast of another origin",
       [&](Lines& l) {
         const std::size_t i = index_of(l, "WOLBS1975 2     10.00     10.00      9.50");
         l[i] = "WOLBS1976 2     10.00     10.00      9.50";
         return i + 1;
       },
       "WOLBS record for year 1976 at lead 2 does not belong to origin 1973", 1},
      {"too few coefficients",
       [&](Lines& l) {
         const std::size_t i = index_of(l, "COEFS   0.500  -0.250   0.125");
         l[i] = "COEFS   0.500";
         return i + 1;
       },
       "COEFS records of origin 1973 hold 1 values; NPRED = 4 of the REGRES trace line gives 3 (or "
       "one fewer)",
       0},
      {"a record out of its place",
       [&](Lines& l) {
         const std::size_t i = index_of(l, "WRITE OUT REGRESSION STATS");
         l.erase(l.begin() + static_cast<long>(i) + 1);  // the REGRE record of 1234 from 1973
         return i + 2;
       },
       "COEFS record out of place: not right after a REGRE record", 0},
      {"a station cut short by the next one",
       [&](Lines& l) {
         l.erase(l.begin() +
                 static_cast<long>(index_of(l, "WOLBS1977 2      9.50     10.40 100009.00")));
         return index_of(l,
                         "    5678     1971     1976     47.5      8.5   500.ZWEITHAUSEN       ") +
                2;
       },
       "a new station begins, but station 1234 (TESTDORF) is incomplete: its results end inside "
       "forecast "
       "origin 1975 (1 of 2 WOLBS records)",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines lines = lines_of(small_file());
    const std::size_t line = c.edit(lines);
    std::istringstream in(join(lines));
    Counter n;
    const auto problem = read_output_file(in, n);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, line);
    EXPECT_EQ(problem->message, c.message);
    EXPECT_EQ(n.forecasts, c.forecasts);
  }
}

TEST(Extract, LastLineWithoutLineEnd) {
  std::string text = small_file();
  text.resize(text.find("WOLBS1975 2     20.00") + 20);
  std::istringstream in(text);
  Counter n;
  const auto problem = read_output_file(in, n);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->line, 84u);
  EXPECT_EQ(problem->message, "the last line has no line end: the file is truncated");
  EXPECT_EQ(n.forecasts, 7);
  EXPECT_EQ(n.coefficients, 11);  // the coefficients of 5678 from 1973 were read whole
}

TEST(Extract, OverflowAndInfinityFieldsAreMissing) {
  auto lines = lines_of(small_file());
  lines[index_of(lines, "COEFS   0.500  -0.250   0.125")] = "COEFS********  -.2500++++++++";
  std::istringstream in(join(lines));
  struct : Sink {
    std::vector<std::string> values;
    void coefficient(const Station&, const Coefficient& c) override {
      values.push_back(c.value.text);
    }
  } sink;
  EXPECT_FALSE(read_output_file(in, sink));
  ASSERT_GE(sink.values.size(), 3u);
  EXPECT_EQ(sink.values[0], "");
  EXPECT_EQ(sink.values[1], "-0.2500");
  EXPECT_EQ(sink.values[2], "");
}

TEST(Extract, CommandLine) {
  std::ostringstream out, err;
  EXPECT_EQ(extract_command({}, out, err), EXIT_USAGE);
  EXPECT_NE(err.str().find("usage: wolb2-extract FILE [-o DIR]"), std::string::npos);
  EXPECT_EQ(extract_command({"a.FST", "--frobnicate"}, out, err), EXIT_USAGE);
  EXPECT_EQ(extract_command({"a.FST", "-o"}, out, err), EXIT_USAGE);
  ScratchDir d;
  err.str("");
  EXPECT_EQ(extract_command({(d.path() / "none.FST").string(), "-o", (d.path() / "t").string()},
                            out, err),
            EXIT_IO);
  EXPECT_NE(err.str().find("cannot open"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(d.path() / "t"));  // nothing written for a file not there
  EXPECT_EQ(extract_command({"--help"}, out, err), EXIT_OK);
}

}  // namespace
}  // namespace wolb2::tools
