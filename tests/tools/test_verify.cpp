// The verification on the hand-made output file, with its figures worked
// out by hand, and the plot data.
#include <cmath>

#include "tests/tools/tools_test_util.h"
#include "tools/command.h"
#include "tools/plot.h"
#include "tools/verify.h"

namespace wolb2::tools {
namespace {

using testing::lines_of;
using testing::read_file;
using testing::ScratchDir;
using testing::small_file;
using testing::table;
using testing::write_file;

// The cases of small.FST (forecast, observed; mean up to the origin; class
// limits up to the origin):
//   1234 lead 1: 10.50/11.50 (10.0; 9.0-11.0), 10.00/9.50 (10.5; 9.5-11.5)
//        lead 2: 10.00/9.50 (10.0; 9.0-11.0); 1976 and 1977 not observed
//   5678 lead 1: 21.50/22.00 (20.0; 19.0-21.0); 1975 not observed
//        lead 2: 1976 observed, but its forecast is not a number (missing)
// 1234 lead 1: errors -1.0, +0.5: bias -0.25, MAE 0.75, RMSE sqrt(0.625)
// = 0.791; the mean as forecast errs -1.5, +1.0: RMSE sqrt(1.625) = 1.275,
// RMSSS 1 - 0.791/1.275 = 0.380, MSSS 1 - 1.25/3.25 = 0.615. Persistence
// (10.00 and 11.50 at the origins) errs -1.5 and +2.0: MSSS 1 - 1.25/6.25
// = 0.800. The OCN needs five of the last ten years: none defined. Classes
// (forecast, observed): (normal, above), (normal, normal; 9.50 is the
// lower limit itself): 1 hit of 2, 2/3 expected: HSS (1 - 2/3)/(2 - 2/3) =
// 0.250. Network lead 1, three cases: bias -1/3, MAE 2/3, RMSE sqrt(0.5) =
// 0.707 against sqrt(7.25/3) = 1.555 of the mean: RMSSS 0.545; 2 hits, 1
// expected: HSS 0.500; anomalies from the mean 0.5, -0.5, 1.5 forecast and
// 1.5, -1.0, 2.0 observed: ACC 3 / sqrt(2 x 31/6) = 0.933, Spearman 1. One
// case defines no correlation. Fewer than ten earlier errors everywhere:
// every case is climatological, so no probabilistic score.
//   Two cases drawn again 1000 times are nearly always both drawn twice
// sometimes, so the interval of MSSS runs from 1 - 1/2.25 = 0.556 (the
// first case twice) to 1 - 0.25/1 = 0.750 (the second twice), against
// persistence from 0.556 to 1 - 0.25/4 = 0.938, of HSS from -0.500 to
// 1.000.
constexpr const char* HEADER =
    "scope,station,name,lead,cases,missing_forecasts,bias,mae,rmse,anomaly_correlation,"
    "rmse_climatology,rmsss,hss,spearman,msss_climatology,msss_persistence,msss_ocn,rpss,"
    "bss_below,bss_above,roc_below,roc_above,probabilistic_cases,anomaly_correlation_lo,"
    "anomaly_correlation_hi,msss_climatology_lo,msss_climatology_hi,msss_persistence_lo,"
    "msss_persistence_hi,msss_ocn_lo,msss_ocn_hi,hss_lo,hss_hi,rpss_lo,rpss_hi,roc_below_lo,"
    "roc_below_hi,roc_above_lo,roc_above_hi,uses_later_observations";

std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out(1);
  for (char c : row) {
    if (c == ',')
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

VerifyOptions options_for(const std::filesystem::path& file, const std::filesystem::path& dir) {
  VerifyOptions o;
  o.files = {file};
  o.dir = dir;
  return o;
}

TEST(Verify, ScoresOfTheHandMadeFile) {
  ScratchDir d;
  write_file(d.path() / "T.FST", small_file());
  std::ostringstream out, err;
  EXPECT_EQ(verify(options_for(d.path() / "T.FST", d.path()), out, err), EXIT_OK);
  EXPECT_EQ(err.str(), "");
  const auto rows = lines_of(table(d.path() / "verification.csv"));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], HEADER);
  // The columns up to probabilistic_cases, then the intervals and the
  // look-ahead flag.
  const std::string expected[] = {
      "station,1234,TESTDORF,1,2,0,-0.250,0.750,0.791,1.000,1.275,0.380,0.250,1.000,0.615,0.800,"
      ",,,,,,0,,,0.556,0.750,0.556,0.938,,,-0.500,1.000,,,,,,,no",
      "station,1234,TESTDORF,2,1,0,0.500,0.500,0.500,,0.500,0.000,1.000,,0.000,0.000,,,,,,,0,,,"
      "0.000,0.000,0.000,0.000,,,1.000,1.000,,,,,,,yes",
      "station,5678,ZWEITHAUSEN,1,1,0,-0.500,0.500,0.500,,2.000,0.750,1.000,,0.938,0.938,,,,,,,0,"
      ",,0.938,0.938,0.938,0.938,,,1.000,1.000,,,,,,,no",
      "station,5678,ZWEITHAUSEN,2,0,1,,,,,,,,,,,,,,,,,0,,,,,,,,,,,,,,,,,no"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rows[1 + i], expected[i]);
  const auto network = cells(rows[5]);
  EXPECT_EQ(std::vector<std::string>(network.begin(), network.begin() + 17),
            (std::vector<std::string>{"network", "", "", "1", "3", "0", "-0.333", "0.667", "0.707",
                                      "0.933", "1.555", "0.545", "0.500", "1.000", "0.793", "0.854",
                                      ""}));
  EXPECT_EQ(rows[6].substr(0, 39), "network,,,2,1,1,0.500,0.500,0.500,,0.50");
  EXPECT_EQ(rows[6].substr(rows[6].size() - 4), ",yes");

  // Every forecast with its class probabilities: too few earlier errors,
  // so the climatological thirds.
  const auto probabilities = lines_of(table(d.path() / "probabilities.csv"));
  ASSERT_EQ(probabilities.size(), 10u);  // 9 forecasts shown, 1 not a number
  EXPECT_EQ(probabilities[0],
            "station,origin,year,lead,forecast,observed,lower,upper,spread,spread_cases,p_below,"
            "p_normal,p_above,forecast_class,observed_class,climatological");
  EXPECT_EQ(probabilities[1],
            "1234,1973,1974,1,10.50,11.50,9.000,11.000,,0,0.3333,0.3333,0.3333,normal,above,yes");
  EXPECT_EQ(probabilities[4],
            "1234,1974,1976,2,11.00,,9.500,11.500,,0,0.3333,0.3333,0.3333,normal,,yes");

  // The outlook: 1977 lies after TESTDORF's data (1976), forecast from 1975
  // at lead 2 with the five-year predictor.
  EXPECT_EQ(table(d.path() / "outlook.csv"),
            "station,name,origin,year,lead,forecast,lower,upper,p_below,p_normal,p_above,"
            "forecast_class,rmsss,rmsss_lo,rmsss_hi,msss_persistence,msss_persistence_lo,"
            "msss_persistence_hi,rpss,rpss_lo,rpss_hi,skilful,uses_later_observations\n"
            "1234,TESTDORF,1975,1977,2,10.40,9.600,11.000,0.3333,0.3333,0.3333,normal,0.000,0.000,"
            "0.000,0.000,0.000,0.000,,,,no,yes\n");
  const auto shown = lines_of(out.str());
  ASSERT_GT(shown.size(), 10u);
  EXPECT_EQ(shown[2], "Outlook: the forecasts for the years after the data");
  EXPECT_EQ(
      shown[5].substr(0, 97),
      "   1234 TESTDORF           1977   2*  1975    10.40   9.600  11.000    33%    33%    33%"
      "  normal ");
  EXPECT_NE(out.str().find("  climatological\n"), std::string::npos);
  EXPECT_NE(out.str().find("are optimistic"), std::string::npos);
  const std::string report = out.str();
  const std::string deterministic = report.substr(report.find("Deterministic scores"));
  const auto det = lines_of(deterministic);
  EXPECT_EQ(det[3],
            "   1234   1      2    0  -0.250   0.750   0.791   1.000   1.000   0.380   0.615   "
            "0.800       -   0.250  TESTDORF");
  EXPECT_EQ(det[4].substr(0, 12), "          2*");
  EXPECT_EQ(det[6].substr(0, 23), "          2      0    1");
  EXPECT_NE(report.find("  MSSS against the mean       0.793  ["), std::string::npos);
}

// I343 in the START record (one column) decides the climatological
// probabilities: 0 the thirds, any other value 0.3, 0.4, 0.3, also one too
// wide for the column (-1, 10), which shows the overflow filler. TESTDORF
// at lead 1 has 1 hit of 2: HSS (1 - 2/3) / (2 - 2/3) = 0.250 with the
// thirds, (1 - 0.68) / (2 - 0.68) = 0.242 otherwise.
TEST(Verify, ClimatologicalProbabilitiesFollowI343) {
  struct Shown {
    char i343;
    const char* probabilities;
    const char* hss;
  } const shown[] = {
      {'0', "0.3333,0.3333,0.3333", "0.250"},
      {'1', "0.3000,0.4000,0.3000", "0.242"},
      {'*', "0.3000,0.4000,0.3000", "0.242"},
  };
  for (const Shown& s : shown) {
    ScratchDir d;
    auto lines = lines_of(small_file());
    for (std::string& l : lines)
      if (l.rfind("START", 0) == 0) l[71] = s.i343;
    write_file(d.path() / "T.FST", testing::join(lines));
    std::ostringstream out, err;
    ASSERT_EQ(verify(options_for(d.path() / "T.FST", d.path()), out, err), EXIT_OK) << err.str();
    const auto probabilities = lines_of(table(d.path() / "probabilities.csv"));
    EXPECT_EQ(probabilities[1], std::string("1234,1973,1974,1,10.50,11.50,9.000,11.000,,0,") +
                                    s.probabilities + ",normal,above,yes")
        << s.i343;
    EXPECT_EQ(cells(lines_of(table(d.path() / "verification.csv"))[1])[12], s.hss) << s.i343;
  }
}

TEST(Verify, TruncatedFileVerifiesWhatWasRead) {
  ScratchDir d;
  auto lines = lines_of(small_file());
  lines.resize(83);  // after the first forecast of 5678 from 1973
  write_file(d.path() / "T.FST", testing::join(lines));
  std::ostringstream out, err;
  EXPECT_EQ(verify(options_for(d.path() / "T.FST", d.path()), out, err), EXIT_BAD_FILE);
  EXPECT_NE(err.str().find("T.FST:83: the file ends inside"), std::string::npos);
  const auto rows = lines_of(table(d.path() / "verification.csv"));
  ASSERT_EQ(rows.size(), 6u);  // 1234 leads 1-2, 5678 lead 1, network leads 1-2
  EXPECT_EQ(rows[3].substr(0, 66),
            "station,5678,ZWEITHAUSEN,1,1,0,-0.500,0.500,0.500,,2.000,0.750,1.0");
}

// Several files (one per group of stations, say): every table gains the
// file, and the network pools every file's stations.
TEST(Verify, SeveralFilesPoolTheirStations) {
  ScratchDir d;
  std::filesystem::create_directories(d.path() / "a");
  std::filesystem::create_directories(d.path() / "b");
  write_file(d.path() / "a" / "T.FST", small_file());
  write_file(d.path() / "b" / "T.FST", small_file());
  const std::string a = (d.path() / "a" / "T.FST").string(),
                    b = (d.path() / "b" / "T.FST").string();
  std::ostringstream out, err;
  ASSERT_EQ(verify_command({a, b, "-o", (d.path() / "r").string()}, out, err), EXIT_OK)
      << err.str();
  const auto rows = lines_of(table(d.path() / "r" / "verification.csv"));
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0], std::string("file,") + HEADER);
  EXPECT_EQ(rows[1].substr(0, a.size() + 14), a + ",station,1234,");
  EXPECT_EQ(rows[5].substr(0, b.size() + 14), b + ",station,1234,");
  // The network counts both copies, with the scores of one.
  EXPECT_EQ(rows[9].substr(0, 65),
            ",network,,,1,6,0,-0.333,0.667,0.707,0.933,1.555,0.545,0.500,1.000");
  for (const char* t : {"probabilities.csv", "outlook.csv", "reliability.csv", "roc.csv"})
    EXPECT_EQ(lines_of(table(d.path() / "r" / t))[0].substr(0, 5), "file,") << t;
  EXPECT_EQ(lines_of(table(d.path() / "r" / "outlook.csv")).size(), 3u);
  EXPECT_NE(out.str().find("file " + b + ":"), std::string::npos);

  // The same file twice would count its stations twice.
  std::ostringstream out2, err2;
  EXPECT_EQ(verify_command({a, a}, out2, err2), EXIT_USAGE);
  EXPECT_NE(err2.str().find("is given twice"), std::string::npos);
}

TEST(Verify, CommandLine) {
  struct Bad {
    std::vector<std::string> args;
    const char* message;
  } const bad[] = {{{}, "no forecast output file given"},
                   {{"T.FST", "--lead", "0"}, "--lead needs a whole number of 1 or more"},
                   {{"T.FST", "--ocn", "ten"}, "--ocn needs a whole number of 1 or more"},
                   {{"T.FST", "--ocn"}, "--ocn needs a whole number"},
                   {{"T.FST", "-o"}, "-o needs a folder"},
                   {{"T.FST", "--level"}, "unknown option --level"}};
  for (const Bad& b : bad) {
    std::ostringstream out, err;
    EXPECT_EQ(verify_command(b.args, out, err), EXIT_USAGE);
    EXPECT_NE(err.str().find(b.message), std::string::npos) << err.str();
  }
  // --ocn 2: one of the last two years suffices, so the OCN is defined.
  ScratchDir d;
  write_file(d.path() / "T.FST", small_file());
  std::ostringstream out, err;
  ASSERT_EQ(verify_command({(d.path() / "T.FST").string(), "-o", d.path().string(), "--ocn", "2"},
                           out, err),
            EXIT_OK);
  EXPECT_NE(cells(lines_of(table(d.path() / "verification.csv"))[1])[16], "");
}

TEST(Verify, PlotDataBreakAtMissingYears) {
  ScratchDir d;
  write_file(d.path() / "T.FST", small_file());
  std::ifstream in(d.path() / "T.FST", std::ios::binary);
  Plots plots(d.path() / "plots");
  struct ToPlots : VerificationOutput {
    Plots& plots;
    explicit ToPlots(Plots& p) : plots(p) {}
    void station_series(const StationSeries& s) override { plots.station(s); }
  } output(plots);
  VerifyOptions options;
  options.lead = 2;
  Verification v(options, output);
  ASSERT_FALSE(read_output_file(in, v));
  v.finish();
  plots.network(v.rows());
  // The hindcasts at lead 2; 1977, after the data, belongs to the outlook.
  EXPECT_EQ(read_file(d.path() / "plots" / "station-1234.dat"),
            "# year observed hindcast_lead2 lower upper mean_to_origin\n"
            "1973 10.000 NaN NaN NaN NaN\n"
            "1974 11.500 NaN NaN NaN NaN\n"
            "1975 9.500 10.000 9.000 11.000 10.000\n"
            "1976 NaN 11.000 9.500 11.500 10.500\n"
            "1977 NaN NaN NaN NaN NaN\n");
  EXPECT_EQ(read_file(d.path() / "plots" / "station-1234-outlook.dat"),
            "# year forecast lower upper p_below p_normal p_above, the three as labels, lead\n"
            "1977 10.400 9.600 11.000 0.3333 0.3333 0.3333 \"33%\" \"33%\" \"33%\" \"1977 (lead "
            "2)\"\n");
  EXPECT_EQ(read_file(d.path() / "plots" / "skill.dat").substr(0, 4), "# le");
  EXPECT_EQ(lines_of(read_file(d.path() / "plots" / "skill.dat"))[1].substr(0, 20),
            "1 0.793 0.750 0.800 ");
  ASSERT_EQ(plots.images().size(), 3u);
  EXPECT_EQ(plots.images()[2].filename(), "skill-by-lead.png");
  EXPECT_EQ(gnuplot_string("O'NEIL"), "'O''NEIL'");
  EXPECT_EQ(variable_name(2), "precipitation");
}

}  // namespace
}  // namespace wolb2::tools
