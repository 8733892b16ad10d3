// The forecast engine for one station, run in-process: its records, trace
// lines and console messages for the cases that matter.
#include "forecast/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wolb2 {
namespace {

constexpr int LUNOUT = 14;
constexpr int MAXDAT = 200;
constexpr float MISSING = 100099.0f;

// One station and the run parameters the engine sees.
struct Case {
  int NFIRST = 1950;
  int IFIRST = 1980;
  int ILAST = 1982;
  int NYWOLB = 2;
  int IVAR = 1;
  int I343 = 0;
  int NTREND = 0;
  float EXPON = 1.0f;
  std::vector<float> FREQ = {0.1f};
  // The untransformed value of a year, and the years that are missing.
  std::function<float(int)> value = [](int y) {
    return 10.0f + 2.0f * float(std::sin(0.7 * y)) + 0.25f * float(y % 7);
  };
  std::vector<int> missing;
  // The areas as the caller hands them over.
  std::vector<float> X, SD, WORK = std::vector<float>(13143, 0.0f);

  int NLAST() const { return ILAST + NYWOLB - 1; }
};

struct Outcome {
  std::vector<std::string> lines;  // the output file's records
  std::string console;
  std::string errors;
  std::vector<float> X, SD, WORK;

  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The lines that begin with `label` (the engine's entry line aside).
  std::vector<std::string> labelled(const std::string& label) const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      if (l.rfind(label, 0) == 0 && l != "REGRES SUBROUTINE CALLED") out.push_back(l);
    }
    return out;
  }
  bool stopped() const { return errors.find("Execution terminated : 0") != std::string::npos; }
};

Outcome run(const Case& c) {
  const int slots = std::max(MAXDAT, c.NLAST() - c.NFIRST + 1);
  std::vector<float> DATA(std::size_t(slots), 0.0f);
  std::vector<Flag> MASK(std::size_t(slots), 0);
  for (int y = c.NFIRST; y <= c.NLAST(); ++y) {
    const bool gone = std::find(c.missing.begin(), c.missing.end(), y) != c.missing.end();
    DATA[std::size_t(y - c.NFIRST)] = gone ? MISSING : c.value(y);
    MASK[std::size_t(y - c.NFIRST)] = gone ? 0 : 1;
  }
  const std::vector<float> OBSD = DATA;
  std::vector<float> FREQ(30, 0.0f);
  std::copy(c.FREQ.begin(), c.FREQ.end(), FREQ.begin());

  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) /
      (std::string("forecast_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
       ".FST");
  std::filesystem::remove(path);
  std::ostringstream console, errors;
  Outcome r;
  r.X = c.X;
  r.SD = c.SD;
  r.WORK = c.WORK;
  {
    records::Io io(console, errors);
    io.run([&] {
      io.connect_new(LUNOUT, "T0700000.FST", path);
      const ForecastOptions options{.IFIRST = c.IFIRST,
                                    .ILAST = c.ILAST,
                                    .NYWOLB = c.NYWOLB,
                                    .IVAR = c.IVAR,
                                    .MONTH = 7,
                                    .I343 = c.I343,
                                    .EXPON = c.EXPON,
                                    .FREQ = FREQ,
                                    .NFREQ = int(c.FREQ.size()),
                                    .NTREND = c.NTREND};
      REGRES(io, DATA, OBSD, MASK, MAXDAT, c.NFIRST, options, LUNOUT, r.X, r.SD, r.WORK);
    });
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    r.lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  r.console = console.str();
  r.errors = errors.str();
  std::filesystem::remove(path);
  return r;
}

float x(const Outcome& r, int row, int col) {
  return r.X[std::size_t((col - 1) * MAXDAT + row - 1)];
}

// ---------------------------------------------------------------------------

TEST(Refser, FlatBeyondTheTable) {
  struct Row {
    int year;
    float value;
  };
  for (const Row& row : {Row{1800, 0.06209f}, Row{1867, 0.06209f}, Row{1877, 0.06209f},
                         Row{1878, 0.066064f}, Row{1885, 0.091428f}, Row{1994, 0.083348f},
                         Row{1995, 0.077862f}, Row{2044, 0.077862f}, Row{2100, 0.077862f}}) {
    EXPECT_EQ(REFSER(row.year), row.value) << row.year;
  }
}

TEST(Initr, FillsOnlyTheFirstN) {
  for (int n : {-1, 0, 2}) {
    std::vector<float> a(3, 7.0f);
    INITR(a, n, 1.5f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[std::size_t(i)], i < n ? 1.5f : 7.0f) << n;
  }
}

TEST(Regres, FrameOfOneStation) {
  Case c;
  c.missing = {1950};
  const Outcome r = run(c);
  ASSERT_FALSE(r.stopped()) << r.console;
  EXPECT_EQ(r.lines[0], "REGRES SUBROUTINE CALLED");
  EXPECT_EQ(r.lines[1],
            " REGRES: IFIRST= 1980ILAST= 1982NYWOLB=    2NTREND=    0NFIRST= 1950NLAST= 1983"
            "NDATA=   34NPRED=    3IYF=    6");
  EXPECT_EQ(r.lines[2], "TRANSFORM DATA - CALL TRNSFR FROM REGRES");
  EXPECT_TRUE(r.has("FREQS.1000"));
  // The first year is missing: no row yet and no argument computed yet.
  EXPECT_TRUE(
      r.has("IYEAR= 1950NUM=    0IFQ=    2FREQ(IFREQ)= 0.1000    ARG= 0.0000E+00"
            "X(NUM,IFQ)= 0.0000E+00X(NUM,IFQ+1)= 0.0000E+00"));
  EXPECT_TRUE(r.has("NOMISS=   28"));
  EXPECT_TRUE(r.has("LOOP OVR WOLB YEARS: IFIRST-1= 1979 TO ILAST-1= 1981"));
  EXPECT_TRUE(r.has("MLAST= 1979NFIRST= 1950MDATA=   30NOMISS=   29"));
  EXPECT_TRUE(r.has("MLAST= 1981NFIRST= 1950MDATA=   32NOMISS=   31"));
  EXPECT_EQ(r.labelled("REGRE").size(), 3u);
  EXPECT_EQ(r.labelled("WOLBS").size(), 6u);
  EXPECT_EQ(r.labelled("WOLBS")[0].substr(0, 11), "WOLBS1980 1");
  EXPECT_EQ(r.labelled("WOLBS")[5].substr(0, 11), "WOLBS1983 2");
  EXPECT_NE(r.console.find("LOOPING THRU FORECAST YEARS"), std::string::npos);
  EXPECT_NE(r.console.find("NDATA=         34  2*NFREQ+1=          3"), std::string::npos);
}

// The order of one present origin's output.
TEST(Regres, OrderAtAnOrigin) {
  Case c;
  c.ILAST = c.IFIRST;
  const Outcome r = run(c);
  std::vector<std::string> heads;
  bool in_origin = false;
  for (const std::string& l : r.lines) {
    if (l.rfind("MLAST=", 0) == 0) in_origin = true;
    if (!in_origin) continue;
    const std::string head = l.substr(0, 5);
    if (heads.empty() || heads.back() != head) heads.push_back(head);
  }
  const std::vector<std::string> expected = {
      "MLAST", "CALCU", "IPRED", "PERFO", "CALL ", "STATS", "CALLI", "PRCNT", "CALLI",
      "TRNSF", " TRNS", "CALLI", "PRCNT", "CALLI", "TRNSF", " TRNS", "CALLI", "PRCNT",
      "CALLI", "TRNSF", " TRNS", "CALLI", "STATS", "WORK(", "WRITE", "REGRE", "COEFS",
      "COMPU", "IYEAR", "LOOP ", "IPRED", "WOLBS", "IYEAR", "LOOP ", "IPRED", "WOLBS"};
  EXPECT_EQ(heads, expected);
}

TEST(Regres, OriginsFromIfirstToIlast) {
  struct Row {
    int ILAST;
    std::size_t regre;
  };
  for (const Row& row : {Row{1980, 1}, Row{1979, 0}, Row{1984, 5}}) {
    Case c;
    c.ILAST = row.ILAST;
    const Outcome r = run(c);
    EXPECT_EQ(r.labelled("REGRE").size(), row.regre) << row.ILAST;
    if (row.regre == 0) {
      EXPECT_EQ(r.lines.back(), "LOOP OVR WOLB YEARS: IFIRST-1= 1979 TO ILAST-1= 1978");
    }
  }
}

TEST(Regres, MissingOriginWritesOnlyItsMessage) {
  Case c;
  c.missing = {1979};
  const Outcome r = run(c);
  EXPECT_NE(r.console.find("(REGRES): NO 1 YR FORECAST MADE FOR       1982; DATA FOR        1979"
                           " IS MISSING"),
            std::string::npos);
  EXPECT_EQ(r.labelled("REGRE").size(), 2u);
  EXPECT_EQ(r.labelled("REGRE")[0].substr(0, 13), "REGRE19501980");
  EXPECT_TRUE(r.has("NOMISS=   28"));  // before 1979 is found missing
  EXPECT_TRUE(r.has("MLAST= 1980NFIRST= 1950MDATA=   31NOMISS=   30"));
}

// The five-year predictor, kept or dropped by each of its checks.
TEST(Regres, FiveYearPredictorChecks) {
  struct Row {
    int NFIRST;
    std::vector<int> missing;
    const char* message;  // empty: kept
  };
  const Row rows[] = {
      {1975, {}, ""},
      {1976, {}, "(REGRES): 5-YR PREDICTOR REMOVED: < 5 YRS IN WHOLE REGRESSION PERIOD"},
      {1950, {1950, 1952}, ""},
      {1950,
       {1950, 1951, 1953},
       "(REGRES): 5-YR PREDICTOR REMOVED: < 5 YEARS IN PERIOD PRECEDING       1955          2"},
      {1950,
       {1960, 1961, 1962},
       "(REGRES): 5-YR PREDICTOR REMOVED: < 5 YEARS IN PERIOD PRECEDING       1963          2"},
  };
  for (const Row& row : rows) {
    Case c;
    c.NFIRST = row.NFIRST;
    c.NTREND = 1;
    c.missing = row.missing;
    const Outcome r = run(c);
    const bool kept = std::string(row.message).empty();
    SCOPED_TRACE(row.NFIRST);
    EXPECT_EQ(r.has("SET UP [X] ARRAY - CALL TRNSFR FROM REGRES"), kept);
    EXPECT_EQ(r.console.find("5-YR PREDICTOR REMOVED") == std::string::npos, kept);
    if (!kept) {
      EXPECT_NE(r.console.find(row.message), std::string::npos) << r.console;
    }
    EXPECT_TRUE(r.has(std::string("CALCULATE MEANS AND STANDARD DEVIATIONS OF X ARRAY  NPRED+1=") +
                      (kept ? "    5" : "    4")));
    EXPECT_EQ(r.labelled("COEFS")[0].size(), kept ? 5u + 3 * 8 : 5u + 2 * 8);
  }
}

// With three of the first five years present, their rows hold the mean of
// those three transformed values.
TEST(Regres, FiveYearPredictorOfTheFirstYears) {
  Case c;
  c.NTREND = 1;
  c.missing = {1951, 1953};
  c.value = [](int y) { return float(y - 1940); };
  const Outcome r = run(c);
  const float mean = (10.0f + 12.0f + 14.0f) / 3.0f;
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(x(r, row, 4), mean) << row;
  // 1956: mean of 1951..1955 present values (1952, 1954, 1955).
  EXPECT_EQ(x(r, 5, 4), (12.0f + 14.0f + 15.0f) / 3.0f);
}

TEST(Regres, ReferenceSeriesRows) {
  Case c;
  c.NFIRST = 1900;
  c.NTREND = 3;
  const Outcome r = run(c);
  EXPECT_EQ(x(r, 1, 4), 0.091428f);
  EXPECT_EQ(x(r, 1, 5), 0.091086f);
  EXPECT_EQ(x(r, 1, 6), 0.08898f);
  // The forecast-year rows of WORK (6 rows), column IYR = 2 for 1980.
  EXPECT_EQ(r.WORK[std::size_t(1 * 6 + 3)], REFSER(1965));
  EXPECT_EQ(r.WORK[std::size_t(1 * 6 + 5)], REFSER(1975));
}

// The single-precision argument: 0.25 cycles per year from 1950.
TEST(Regres, CosineAndSineOfTheStoredArgument) {
  Case c;
  c.FREQ = {0.25f};
  const Outcome r = run(c);
  EXPECT_EQ(x(r, 1, 2), 1.0f);
  EXPECT_EQ(x(r, 1, 3), 0.0f);
  EXPECT_EQ(x(r, 2, 2), -4.37113883e-08f);  // cos of the stored 1.5707964
  EXPECT_EQ(x(r, 2, 3), 1.0f);
  // 1980: the stored argument 30 x 2 pi x 0.25 = 0x1.78fdbap+5 (47.12389).
  EXPECT_EQ(r.WORK[std::size_t(3 + 1)], -1.0f);
  EXPECT_EQ(r.WORK[std::size_t(3 + 2)], -0x1.0015bap-23f);
  EXPECT_TRUE(
      r.has("IYEAR= 1951NUM=    2IFQ=    2FREQ(IFREQ)= 0.2500    ARG=  1.571    "
            "X(NUM,IFQ)=-0.4371E-07X(NUM,IFQ+1)=  1.000    "));
}

TEST(Regres, ArgumentCapBeforeTheForecastYears) {
  Case c;
  c.FREQ = {1.0e21f};
  const Outcome r = run(c);
  const auto t11 = r.labelled("IYEAR= 1979NUM=");
  ASSERT_EQ(t11.size(), 1u);
  EXPECT_NE(t11[0].find("FREQ(IFREQ)= 0.1000E+22ARG= 0.2998E+23"), std::string::npos) << t11[0];
  // The forecast years are not capped.
  // The stored argument of 1980, 30 x 2 pi x 1e21 = 0x1.3f52ecp+77, beyond the cap.
  EXPECT_EQ(r.WORK[std::size_t(3 + 1)], -0x1.e25b18p-2f);
}

TEST(Regres, FreqsAndCoefsContinueOnNewRecords) {
  Case c;
  c.FREQ.assign(16, 0.0625f);
  c.NFIRST = 1900;
  const Outcome r = run(c);
  const auto freqs = r.labelled("FREQS");
  ASSERT_EQ(freqs.size(), 2u);
  EXPECT_EQ(freqs[0].size(), 80u);
  EXPECT_EQ(freqs[1], "FREQS.0625");

  Case d;  // NPRED = 12: 11 coefficients, 9 then 2
  d.FREQ = {0.1f, 0.2f, 0.3f, 0.4f, 0.15f};
  d.NTREND = 1;
  d.ILAST = d.IFIRST;
  const Outcome s = run(d);
  const auto coefs = s.labelled("COEFS");
  ASSERT_EQ(coefs.size(), 2u);
  EXPECT_EQ(coefs[0].size(), 5u + 9 * 8);
  EXPECT_EQ(coefs[1].size(), 5u + 2 * 8);
}

// The back-transformation and the rule for code 2, on a constant series
// whose forecast is that constant.
TEST(Regres, BackTransformationAndCode2) {
  struct Row {
    float value;
    float EXPON;
    int IVAR;
    const char* forecast;
  };
  const Row rows[] = {
      {16.0f, 0.5f, 1, "     16.00"},  // square root, then squared back
      {4.0f, -0.5f, 1, "      0.06"},  // series unchanged, forecast to the power -2
      {-1.3f, 0.0f, 2, "      0.00"},  // negative forecast of code 2
      {-1.3f, 0.0f, 3, "     -1.30"},
      {-1.3f, 2.0f, 2, "??????????"},  // not a number stays: code 2 does not apply
  };
  for (const Row& row : rows) {
    Case c;
    c.value = [&](int) { return row.value; };
    c.EXPON = row.EXPON;
    c.IVAR = row.IVAR;
    c.ILAST = c.IFIRST;
    c.NYWOLB = 1;
    const Outcome r = run(c);
    SCOPED_TRACE(row.forecast);
    ASSERT_EQ(r.labelled("WOLBS").size(), 1u);
    EXPECT_EQ(r.labelled("WOLBS")[0].substr(21, 10), row.forecast);
  }
}

// A predictand without spread: standardised coefficients are infinite or
// undefined and the run goes on.
TEST(Regres, ZeroSpreadPredictand) {
  Case c;
  c.value = [](int) { return 5.0f; };
  c.FREQ = {0.1f, 0.5f};
  const Outcome r = run(c);
  ASSERT_FALSE(r.stopped());
  EXPECT_EQ(r.labelled("COEFS").size(), 3u);
  // The sine of 0.5 cycle per year is set aside: 0 x SD / 0.
  EXPECT_EQ(r.labelled("COEFS")[0].substr(5 + 3 * 8, 8), "????????");
  EXPECT_EQ(r.labelled("WOLBS").size(), 6u);
}

TEST(Regres, SetAsideColumnsAreReportedOncePerStation) {
  Case c;
  c.FREQ = {0.1f, 0.5f, 0.1f};
  const Outcome r = run(c);
  const std::string four =
      "(REGRES): PREDICTOR          5 SET ASIDE AT ORIGIN       1979: COLLINEAR OR NEGLIGIBLE";
  EXPECT_NE(r.console.find(four), std::string::npos) << r.console;
  for (int k : {5, 6, 7}) {
    const std::string m = "PREDICTOR          " + std::to_string(k) + " SET ASIDE";
    EXPECT_NE(r.console.find(m), std::string::npos) << k;
    EXPECT_EQ(r.console.find(m), r.console.rfind(m)) << k;
  }
  EXPECT_EQ(r.console.find("PREDICTOR          4 SET ASIDE"), std::string::npos);
  // A set-aside column has coefficient 0 in the forecasts.
  const auto t24 = r.labelled("IPRED=    5WORK(IPRED,1)=");
  ASSERT_FALSE(t24.empty());
  EXPECT_EQ(t24[0].substr(0, 36), "IPRED=    5WORK(IPRED,1)= 0.0000E+00");
}

TEST(Regres, ArrayLimit) {
  for (int years : {200, 201}) {
    Case c;
    c.NFIRST = c.NLAST() - years + 1;
    const Outcome r = run(c);
    SCOPED_TRACE(years);
    EXPECT_EQ(r.stopped(), years == 201);
    if (years == 201) {
      EXPECT_EQ(r.lines.size(), 2u);
      EXPECT_NE(r.console.find("***** ERROR *****  (REGRES): NUMBER OF DATAVALUES > MAXIMUM "
                               "ARRAY LIMIT (        201:        200)"),
                std::string::npos);
    } else {
      EXPECT_EQ(r.labelled("REGRE").size(), 3u);
    }
  }
}

// WORK is the run's area: never cleared, so the first origin's trace shows
// what an earlier call left in WORK(1,IYF); it grows when it is too small.
TEST(Regres, WorkAreaIsKeptAndGrown) {
  Case c;  // NPRED0 = 3, IYF = 6: WORK(1,6) is element 15
  c.WORK[15] = 12.5f;
  const Outcome r = run(c);
  EXPECT_TRUE(
      r.has("CALL STATS FROM REGRES  NFIRST= 1950MLAST= 1979IYF=    6WORK(1,IYF)=  12.50    "));

  c.WORK.assign(4, 3.0f);
  const Outcome g = run(c);
  ASSERT_FALSE(g.stopped());
  EXPECT_GE(g.WORK.size(), 15u + 5u);
  EXPECT_EQ(g.WORK[3], 3.0f);  // WORK(1,2): row 1 of a year column is never used
}

// Areas sized from NFREQ and NTREND: 30 frequencies with the reference
// series need 65 matrix columns.
TEST(Regres, AreasSizedFromTheOptions) {
  Case c;
  c.NFIRST = 1900;
  c.NTREND = 3;
  c.FREQ.assign(30, 0.0f);
  for (int k = 0; k < 30; ++k) c.FREQ[std::size_t(k)] = 0.01f * float(k + 1);
  c.X.assign(6000, 9.0f);
  c.SD.assign(30, 9.0f);
  const Outcome r = run(c);
  ASSERT_FALSE(r.stopped());
  EXPECT_EQ(r.X.size(), std::size_t(MAXDAT * 65));
  EXPECT_EQ(r.SD.size(), 65u);
  EXPECT_EQ(r.SD[0], 0.0f);       // the intercept's slot is never set
  EXPECT_EQ(x(r, 150, 2), 0.0f);  // beyond the present years: zero-filled
  EXPECT_EQ(x(r, 150, 65), 0.0f);
}

}  // namespace
}  // namespace wolb2
