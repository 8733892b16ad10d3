// The verification on a small file made for it, with its figures worked
// out by hand, and the plot data; and the plots' safety: nothing from a
// file or the command line runs as a gnuplot command, every write and every
// gnuplot run is checked, and the plots folder holds this run's plots only.
#include <cmath>

#include "tests/tools/tools_test_util.h"
#include "tools/command.h"
#include "tools/plot.h"
#include "tools/verify.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::network_file;
using testing::read_file;
using testing::ScratchDir;
using testing::small_file;
using testing::table;
using testing::write_file;

// The cases of the small file (forecast, observed; mean up to the origin; class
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
    int i343;  // 10 overflows its field in START: "*"
    const char* probabilities;
    const char* hss;
  } const shown[] = {
      {0, "0.3333,0.3333,0.3333", "0.250"},
      {1, "0.3000,0.4000,0.3000", "0.242"},
      {10, "0.3000,0.4000,0.3000", "0.242"},
  };
  for (const Shown& s : shown) {
    ScratchDir d;
    write_file(d.path() / "T.FST", small_file(s.i343));
    std::ostringstream out, err;
    ASSERT_EQ(verify(options_for(d.path() / "T.FST", d.path()), out, err), EXIT_OK) << err.str();
    const auto probabilities = lines_of(table(d.path() / "probabilities.csv"));
    EXPECT_EQ(probabilities[1], std::string("1234,1973,1974,1,10.50,11.50,9.000,11.000,,0,") +
                                    s.probabilities + ",normal,above,yes")
        << s.i343;
    EXPECT_EQ(cells(lines_of(table(d.path() / "verification.csv"))[1])[12], s.hss) << s.i343;
  }
}

// A file cut short: the problem at its line, and nothing written.
TEST(Verify, ATruncatedFileWritesNothing) {
  ScratchDir d;
  auto lines = lines_of(small_file());
  lines.resize(lines.size() / 2);
  write_file(d.path() / "T.FST", testing::join(lines));
  std::ostringstream out, err;
  EXPECT_EQ(verify(options_for(d.path() / "T.FST", d.path() / "r"), out, err), EXIT_BAD_FILE);
  EXPECT_NE(err.str().find("T.FST:" + std::to_string(lines.size()) + ": "), std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(fs::is_empty(d.path() / "r"));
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
  OutputFolder folder(d.path());
  Plots plots(folder);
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
  plots.draw();
  folder.commit();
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

struct Outcome {
  int status;
  std::string out, err;
};

Outcome verify_into(const fs::path& file, const fs::path& dir, bool plots = true) {
  std::ostringstream out, err;
  std::vector<std::string> args{file.string(), "-o", dir.string()};
  if (plots) args.push_back("--plots");
  const int status = verify_command(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(Verify, TheNetworkFileWithItsPlots) {
  ScratchDir d;
  write_file(d.path() / "T.FST", network_file());
  const Outcome o = verify_into(d.path() / "T.FST", d.path() / "r");
  ASSERT_EQ(o.status, EXIT_OK) << o.err;
  EXPECT_EQ(o.err, "");
  // The table last, after the files are in place.
  EXPECT_EQ(o.out.rfind("Verification of ", 0), 0u) << o.out;
  const auto rows = lines_of(table(d.path() / "r" / "verification.csv"));
  ASSERT_EQ(rows.size(), 1u + 3 * 2 + 2);
  EXPECT_EQ(rows[1].substr(0, 30), "station,10001,NORTH HILL,1,4,0");
  // Data through data files: a missing year breaks the line (NaN).
  const std::string dat = read_file(d.path() / "r" / "plots" / "station-10001.dat");
  EXPECT_EQ(lines_of(dat)[0], "# year observed hindcast_lead1 lower upper mean_to_origin");
  for (const char* png : {"station-10001.png", "station-1234567.png", "skill-by-lead.png"})
    EXPECT_EQ(read_file(d.path() / "r" / "plots" / png).substr(1, 3), "PNG") << png;
  EXPECT_FALSE(fs::exists(d.path() / "r" / "plots" / "station-10002.png"));  // skipped
}

TEST(Verify, GnuplotStringsAreQuotedWhole) {
  struct Case {
    const char* text;
    const char* quoted;
  } const cases[] = {
      {"O'NEIL", "'O''NEIL'"},
      {"a\nsystem(\"touch x\")\n#", "'a system(\"touch x\") #'"},
      {"`touch x` @macro \\", "'`touch x` @macro \\'"},
      {"\r\t\x7f", "'   '"},
      {"''", "''''''"},
  };
  for (const Case& c : cases) EXPECT_EQ(gnuplot_string(c.text), c.quoted) << c.text;
}

// A folder name and a station name made to break out of a gnuplot string:
// the plots are drawn and nothing else runs.
TEST(Verify, NothingFromTheFileOrTheCommandLineRunsAsACommand) {
  ScratchDir d;
  const fs::path pwned = d.path() / "pwned";
  const std::string escape = "\nsystem(\"touch " + pwned.string() + "\")\n#";
  // The name is in the header copy and in START (18 columns each).
  std::string file = network_file();
  const std::string name = "NORTH HILL        ", evil = "X'`touch pwned`@x'";
  ASSERT_EQ(evil.size(), 18u);
  for (std::size_t at = file.find(name); at != std::string::npos; at = file.find(name, at + 1))
    file.replace(at, 18, evil);
  write_file(d.path() / "T.FST", file);
  const fs::path dir = d.path() / ("o'" + escape);
  const Outcome o = verify_into(d.path() / "T.FST", dir);
  ASSERT_EQ(o.status, EXIT_OK) << o.err;
  EXPECT_FALSE(fs::exists(pwned));
  EXPECT_FALSE(fs::exists(dir / "plots" / "pwned"));
  EXPECT_EQ(read_file(dir / "plots" / "station-10001.png").substr(1, 3), "PNG");
  const std::string script = read_file(dir / "plots" / "plots.gp");
  EXPECT_EQ(script.find(escape), std::string::npos);
  EXPECT_NE(script.find("title 'Station 10001 X''`touch pwned`@x'': March"), std::string::npos)
      << script;
}

// The plots folder holds this file's plots only: the images of stations no
// longer in the file go, and a folder that holds anything else is left as
// it is.
TEST(Verify, ThePlotsFolderIsReplacedWhole) {
  ScratchDir d;
  write_file(d.path() / "T.FST", network_file());
  fs::create_directories(d.path() / "r" / "plots");
  write_file(d.path() / "r" / "plots" / "station-99999.png", "an old image");
  write_file(d.path() / "r" / "plots" / "station-99999.dat", "its data");
  ASSERT_EQ(verify_into(d.path() / "T.FST", d.path() / "r").status, EXIT_OK);
  EXPECT_FALSE(fs::exists(d.path() / "r" / "plots" / "station-99999.png"));
  EXPECT_FALSE(fs::exists(d.path() / "r" / "plots" / "station-99999.dat"));
  EXPECT_TRUE(fs::exists(d.path() / "r" / "plots" / "station-10001.png"));

  for (const char* foreign : {"notes.txt", "station-1.png/"}) {
    SCOPED_TRACE(foreign);
    const fs::path dir = d.path() / (std::string("f-") + (foreign[0] == 'n' ? "a" : "b"));
    fs::create_directories(dir / "plots");
    const std::string f = foreign;
    if (f.back() == '/')
      fs::create_directories(dir / "plots" / f.substr(0, f.size() - 1));  // cannot be removed
    else
      write_file(dir / "plots" / f, "mine");
    const Outcome o = verify_into(d.path() / "T.FST", dir);
    EXPECT_EQ(o.status, EXIT_IO);
    EXPECT_NE(o.err.find("was not written by an earlier run"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(dir / "verification.csv"));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) ++entries, (void)e;
    EXPECT_EQ(entries, 1u);  // the plots folder, nothing left beside it
  }
}

// gnuplot missing, or failing: a message and status 3, nothing replaced.
TEST(Verify, GnuplotFailuresAreReported) {
  ScratchDir d;
  write_file(d.path() / "T.FST", network_file());
  const fs::path bin = d.path() / "bin";
  fs::create_directories(bin);
  write_file(bin / "gnuplot", "#!/bin/sh\necho 'plots.gp, line 9: unknown terminal' >&2\nexit 1\n");
  fs::permissions(bin / "gnuplot", fs::perms::owner_all);
  const char* const env_path = std::getenv("PATH");
  const std::string path = env_path ? env_path : "";
  struct Case {
    std::string path, message;
  } const cases[] = {
      {(d.path() / "nowhere").string(), "gnuplot is not installed (package gnuplot-nox)"},
      {bin.string(), " (exit status 1): plots.gp, line 9: unknown terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    const Outcome o = verify_into(d.path() / "T.FST", d.path() / "r");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(o.status, EXIT_IO);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(d.path() / "r" / "verification.csv"));
    EXPECT_FALSE(fs::exists(d.path() / "r" / "plots"));
  }
}

// Standard output that cannot be written: status 3 and one line, after the
// files are in place.
TEST(Verify, AConsoleThatCannotBeWrittenIsAFailure) {
  ScratchDir d;
  write_file(d.path() / "T.FST", network_file());
  testing::RefusingOutput out;
  std::ostringstream err;
  const int status =
      verify_command({(d.path() / "T.FST").string(), "-o", (d.path() / "r").string()}, out, err);
  EXPECT_EQ(status, EXIT_IO);
  EXPECT_EQ(err.str(), "wolb2-verify: cannot write to standard output\n");
  EXPECT_TRUE(fs::exists(d.path() / "r" / "verification.csv"));
}

}  // namespace
}  // namespace wolb2::tools
