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
// RMSSS 1 - 0.791/1.275 = 0.380. Classes (forecast, observed): (middle,
// above), (middle, middle; 9.50 is the lower limit itself): 1 hit, 1
// expected by chance: HSS 0. Network lead 1, three cases: bias -1/3, MAE
// 2/3, RMSE sqrt(0.5) = 0.707 against sqrt(7.25/3) = 1.555 of the mean:
// RMSSS 0.545; 2 hits, 4/3 expected: HSS (2 - 4/3)/(3 - 4/3) = 0.400;
// anomalies from the mean 0.5, -0.5, 1.5 forecast and 1.5, -1.0, 2.0
// observed: ACC 3 / sqrt(2 x 31/6) = 0.933. One case defines no
// correlation, and all cases in one class define no HSS.
TEST(Verify, ScoresOfTheHandMadeFile) {
  ScratchDir d;
  write_file(d.path() / "T.FST", small_file());
  std::ostringstream out, err;
  EXPECT_EQ(verify(d.path() / "T.FST", d.path(), /*plots=*/false, out, err), EXIT_OK);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(table(d.path() / "verification.csv"),
            "scope,station,name,lead,cases,missing_forecasts,bias,mae,rmse,anomaly_correlation,"
            "rmse_climatology,"
            "rmsss,hss\n"
            "station,1234,TESTDORF,1,2,0,-0.250,0.750,0.791,1.000,1.275,0.380,0.000\n"
            "station,1234,TESTDORF,2,1,0,0.500,0.500,0.500,,0.500,0.000,\n"
            "station,5678,ZWEITHAUSEN,1,1,0,-0.500,0.500,0.500,,2.000,0.750,\n"
            "station,5678,ZWEITHAUSEN,2,0,1,,,,,,,\n"
            "network,,,1,3,0,-0.333,0.667,0.707,0.933,1.555,0.545,0.400\n"
            "network,,,2,1,1,0.500,0.500,0.500,,0.500,0.000,\n");
  const auto shown = lines_of(out.str());
  ASSERT_GT(shown.size(), 10u);
  EXPECT_EQ(shown[2], "station lead cases miss    bias     MAE    RMSE     ACC   RMSSS     HSS");
  EXPECT_EQ(shown[3],
            "   1234    1     2    0  -0.250   0.750   0.791   1.000   0.380   0.000  TESTDORF");
  EXPECT_EQ(shown[4], "           2     1    0   0.500   0.500   0.500       -   0.000       -");
  EXPECT_EQ(shown[6], "           2     0    1       -       -       -       -       -       -");
  EXPECT_EQ(shown[8], "network    1     3    0  -0.333   0.667   0.707   0.933   0.545   0.400");
}

TEST(Verify, TruncatedFileVerifiesWhatWasRead) {
  ScratchDir d;
  auto lines = lines_of(small_file());
  lines.resize(83);  // after the first forecast of 5678 from 1973
  write_file(d.path() / "T.FST", testing::join(lines));
  std::ostringstream out, err;
  EXPECT_EQ(verify(d.path() / "T.FST", d.path(), false, out, err), EXIT_BAD_FILE);
  EXPECT_NE(err.str().find("T.FST:83: the file ends inside"), std::string::npos);
  const auto rows = lines_of(table(d.path() / "verification.csv"));
  ASSERT_EQ(rows.size(), 6u);  // 1234 leads 1-2, 5678 lead 1, network leads 1-2
  EXPECT_EQ(rows[3], "station,5678,ZWEITHAUSEN,1,1,0,-0.500,0.500,0.500,,2.000,0.750,");
}

TEST(Verify, ClassesAndHeidkeScore) {
  struct Case {
    double value, lower, upper;
    int category;
  } const cases[] = {{9.99, 10, 12, 0}, {10, 10, 12, 1}, {12, 10, 12, 1}, {12.01, 10, 12, 2}};
  for (const Case& c : cases) EXPECT_EQ(category(c.value, c.lower, c.upper), c.category) << c.value;

  Accumulator perfect, one_class;
  for (double v : {5.0, 11.0, 15.0}) perfect.add(v, v, 11.0, 10, 12);
  EXPECT_DOUBLE_EQ(perfect.scores().hss, 1.0);
  for (double v : {11.0, 11.5}) one_class.add(v, v, 11.0, 10, 12);
  EXPECT_TRUE(std::isnan(one_class.scores().hss));
  Accumulator no_limits;
  no_limits.add(1, 2, 1.5, NaN, 3);
  EXPECT_TRUE(std::isnan(no_limits.scores().hss));
  EXPECT_DOUBLE_EQ(no_limits.scores().rmsss, -1.0);  // RMSE 1 against 0.5 of the mean
}

TEST(Verify, PlotDataBreakAtMissingYears) {
  ScratchDir d;
  write_file(d.path() / "T.FST", small_file());
  std::ifstream in(d.path() / "T.FST", std::ios::binary);
  Plots plots(d.path() / "plots");
  Verification v([&](const StationSeries& s) { plots.station(s); });
  ASSERT_FALSE(read_output_file(in, v));
  plots.skill(v.finish());
  EXPECT_EQ(read_file(d.path() / "plots" / "station-1234.dat"),
            "# year observed forecast_lead1 lower upper mean_to_origin\n"
            "1973 10.000 NaN NaN NaN NaN\n"
            "1974 11.500 10.500 9.000 11.000 10.000\n"
            "1975 9.500 10.000 9.500 11.500 10.500\n"
            "1976 NaN 10.200 9.600 11.000 10.300\n"
            "1977 NaN NaN NaN NaN NaN\n");
  EXPECT_EQ(read_file(d.path() / "plots" / "skill.dat"),
            "# lead rmsss hss anomaly_correlation\n1 0.545 0.400 0.933\n2 0.000 NaN NaN\n");
  ASSERT_EQ(plots.images().size(), 3u);
  EXPECT_EQ(plots.images()[2].filename(), "skill-by-lead.png");
  EXPECT_EQ(gnuplot_string("O'NEIL"), "'O''NEIL'");
}

}  // namespace
}  // namespace wolb2::tools
