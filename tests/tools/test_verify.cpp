// The verification: its figures worked out by hand, the plot data, and the
// plots' safety: nothing from a file or the command line runs as a gnuplot
// command, every write and every gnuplot run is checked, and the plots
// folder holds the images of this file only.
#include <sys/stat.h>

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
using testing::table;
using testing::write_file;

Field field(double v) {
  Field f;
  if (!std::isnan(v)) f.text = std::to_string(v), f.value = v;
  return f;
}

// Two stations' records handed to the verification as the reader hands
// them on: forecast, observed; mean up to the origin; class limits up to
// the origin:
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
std::vector<VerificationRow> hand_made_rows() {
  Verification v;
  const auto station = [&](const char* number, const char* name) {
    Station s;
    s.number = field(std::atof(number));
    s.number.text = number;
    s.name = name;
    s.forecast = true;
    s.month = field(7);
    v.station(s);
    return s;
  };
  const auto origin = [&](const Station& s, double year, double mean, double lower, double upper) {
    Regression r;
    r.origin = field(year), r.mean = field(mean), r.lower = field(lower), r.upper = field(upper);
    v.regression(s, r);
  };
  const auto forecast = [&](const Station& s, double origin, double lead, double at_origin,
                            double f, double o) {
    Forecast r;
    r.origin = field(origin), r.year = field(origin + lead), r.lead = field(lead);
    r.observed_at_origin = field(at_origin), r.forecast = field(f), r.observed = field(o);
    v.forecast(s, r);
  };
  const Station a = station("1234", "TESTDORF");
  origin(a, 1973, 10.0, 9.0, 11.0);
  forecast(a, 1973, 1, 10.0, 10.5, 11.5);
  forecast(a, 1973, 2, 10.0, 10.0, 9.5);
  origin(a, 1974, 10.5, 9.5, 11.5);
  forecast(a, 1974, 1, 11.5, 10.0, 9.5);
  forecast(a, 1974, 2, 11.5, 11.0, NaN);
  origin(a, 1975, 10.3, 9.6, 11.0);
  forecast(a, 1975, 1, 9.5, 10.2, NaN);
  forecast(a, 1975, 2, 9.5, 10.4, NaN);
  const Station b = station("5678", "ZWEITHAUSEN");
  origin(b, 1973, 20.0, 19.0, 21.0);
  forecast(b, 1973, 1, 20.0, 21.5, 22.0);
  forecast(b, 1973, 2, 20.0, 20.7, NaN);
  origin(b, 1974, 20.5, 19.5, 21.5);
  forecast(b, 1974, 1, 22.0, 20.0, NaN);
  forecast(b, 1974, 2, 22.0, NaN, 21.0);
  return v.finish();
}

TEST(Verify, ScoresWorkedOutByHand) {
  ScratchDir d;
  {
    OutputFolder folder(d.path());
    write_csv(folder, hand_made_rows());
    folder.commit();
  }
  EXPECT_EQ(table(d.path() / "verification.csv"),
            "scope,station,name,lead,cases,missing_forecasts,bias,mae,rmse,anomaly_correlation,"
            "rmse_climatology,rmsss,hss\n"
            "station,1234,TESTDORF,1,2,0,-0.250,0.750,0.791,1.000,1.275,0.380,0.000\n"
            "station,1234,TESTDORF,2,1,0,0.500,0.500,0.500,,0.500,0.000,\n"
            "station,5678,ZWEITHAUSEN,1,1,0,-0.500,0.500,0.500,,2.000,0.750,\n"
            "station,5678,ZWEITHAUSEN,2,0,1,,,,,,,\n"
            "network,,,1,3,0,-0.333,0.667,0.707,0.933,1.555,0.545,0.400\n"
            "network,,,2,1,1,0.500,0.500,0.500,,0.500,0.000,\n");
  std::ostringstream out;
  print_table(out, "T.FST", hand_made_rows());
  const auto shown = lines_of(out.str());
  ASSERT_GT(shown.size(), 10u);
  EXPECT_EQ(shown[2], "station lead cases miss    bias     MAE    RMSE     ACC   RMSSS     HSS");
  EXPECT_EQ(shown[3],
            "   1234    1     2    0  -0.250   0.750   0.791   1.000   0.380   0.000  TESTDORF");
  EXPECT_EQ(shown[4], "           2     1    0   0.500   0.500   0.500       -   0.000       -");
  EXPECT_EQ(shown[6], "           2     0    1       -       -       -       -       -       -");
  EXPECT_EQ(shown[8], "network    1     3    0  -0.333   0.667   0.707   0.933   0.545   0.400");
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
  EXPECT_EQ(o.out.rfind("Hindcast verification of ", 0), 0u) << o.out;
  const auto rows = lines_of(table(d.path() / "r" / "verification.csv"));
  ASSERT_EQ(rows.size(), 1u + 3 * 2 + 2);
  EXPECT_EQ(rows[1].substr(0, 30), "station,10001,NORTH HILL,1,4,0");
  // Data through data files: a missing year breaks the line (NaN).
  const std::string dat = read_file(d.path() / "r" / "plots" / "station-10001.dat");
  EXPECT_EQ(lines_of(dat)[0], "# year observed forecast_lead1 lower upper mean_to_origin");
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
  EXPECT_NE(script.find("set title 'Station 10001 X''`touch pwned`@x'': March"), std::string::npos)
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
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct Case {
    std::string path, message;
  } const cases[] = {
      {(d.path() / "nowhere").string(), "gnuplot is not installed (package gnuplot-nox)"},
      {bin.string(), "gnuplot failed (exit status 1): plots.gp, line 9: unknown terminal"},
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
  struct Refusing : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  } refusing;
  std::ostream out(&refusing);
  std::ostringstream err;
  const int status =
      verify_command({(d.path() / "T.FST").string(), "-o", (d.path() / "r").string()}, out, err);
  EXPECT_EQ(status, EXIT_IO);
  EXPECT_EQ(err.str(), "wolb2-verify: cannot write to standard output\n");
  EXPECT_TRUE(fs::exists(d.path() / "r" / "verification.csv"));
}

}  // namespace
}  // namespace wolb2::tools
