// Mean, standard deviation, sorting, percentiles and the STATS record, with
// their trace lines and error stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "stats/origin_statistics.h"
#include "stats/stats.h"
#include "support/support.h"

namespace wolb2 {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

using testing::Capture;
using testing::same_value;

void expect_values(std::span<const float> got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(same_value(got[i], want[i]))
        << "element " << i + 1 << ": " << got[i] << " not " << want[i];
  }
}

std::vector<Flag> all_present(std::size_t n) { return std::vector<Flag>(n, 1); }

// ---------------------------------------------------------------------------
// Mean and standard deviation

struct MeanCase {
  const char* name;
  std::vector<float> a;
  std::vector<Flag> mask;
  bool usemsk;
  float avg;
};

class Mean : public ::testing::TestWithParam<MeanCase> {};

TEST_P(Mean, OfTheSlotsUsed) {
  const MeanCase& c = GetParam();
  Capture r;
  float avg = -1.0f;
  r.run([&] { GETMN(r.io, c.a, c.mask, static_cast<int>(c.a.size()), c.usemsk, avg); });
  EXPECT_TRUE(same_value(avg, c.avg)) << avg;
  EXPECT_TRUE(r.console.str().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mean,
    ::testing::Values(
        MeanCase{"Masked", {1.0f, 100099.0f, 3.0f}, {1, 0, 1}, true, 2.0f},
        // Without the mask every slot counts, the missing marker included;
        // the mask is not even looked at.
        MeanCase{"Unmasked", {1.0f, 100099.0f, 3.0f}, {}, false, 100103.0f / 3.0f},
        // Single-precision running sum: 2^24 + 1 + 1 stays 2^24.
        MeanCase{
            "SinglePrecisionSum", {16777216.0f, 1.0f, 1.0f}, {1, 1, 1}, true, 16777216.0f / 3.0f}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeviationCase {
  const char* name;
  std::vector<float> a;
  std::vector<Flag> mask;
  float avg;
  float sd;
};

class Deviation : public ::testing::TestWithParam<DeviationCase> {};

TEST_P(Deviation, RootMeanSquareAboutTheMean) {
  const DeviationCase& c = GetParam();
  Capture r;
  float sd = -1.0f;
  r.run([&] { GETSD(r.io, c.a, c.mask, static_cast<int>(c.a.size()), true, c.avg, sd); });
  EXPECT_TRUE(same_value(sd, c.sd)) << sd;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Deviation,
    ::testing::Values(DeviationCase{"DivisorN", {1.0f, 3.0f}, {1, 1}, 2.0f, 1.0f},
                      DeviationCase{"Eight", {2, 4, 4, 4, 5, 5, 7, 9}, all_present(8), 5.0f, 2.0f},
                      DeviationCase{"AboutGivenAverage", {3.0f, 4.0f}, {1, 1}, 0.0f, 0x1.c48c6p+1f},
                      DeviationCase{"Masked", {1.0f, 1000.0f, 3.0f}, {1, 0, 1}, 2.0f, 1.0f},
                      // Squares formed in extended precision: single-precision squares
                      // would give 0x1.3f9ec4p+9.
                      DeviationCase{"ExtendedSquares",
                                    {124.9f, 151.6f, 394.3f, 1201.3f, 1734.0f},
                                    all_present(5),
                                    0x1.689c2ap+9f,
                                    0x1.3f9ec6p+9f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mean, OfTheExtendedCaseIsItsGivenAverage) {
  Capture r;
  const std::vector<float> a{124.9f, 151.6f, 394.3f, 1201.3f, 1734.0f};
  float avg = 0.0f;
  r.run([&] { GETMN(r.io, a, all_present(5), 5, true, avg); });
  EXPECT_EQ(avg, 0x1.689c2ap+9f);
}

// The predictor columns of the forecast engine take their statistics all at
// once, at origin after origin: every column's mean and deviation must have
// the bits GETMN and GETSD give it on its own, with either kernel.
//
// `x` holds `columns` columns of `rows` rows, column by column; the
// statistics are taken of columns 2 .. columns (the engine's first column,
// the intercept, is left out) over the first n rows for each n in turn.
void expect_columns_as_one_by_one(const std::vector<float>& x, std::size_t rows, int columns,
                                  const std::vector<int>& ns) {
  for (const ColumnKernel kernel : {ColumnKernel::fastest, ColumnKernel::scalar}) {
    SCOPED_TRACE(kernel == ColumnKernel::fastest ? "fastest kernel" : "scalar kernel");
    OriginStatistics statistics(kernel);
    const int count = columns - 1;
    for (const int n : ns) {
      std::vector<float> avg(static_cast<std::size_t>(count)), sd(static_cast<std::size_t>(count));
      Capture r;
      r.run([&] { statistics.column_statistics(r.io, x, rows, 2, count, n, avg, sd); });
      for (int c = 0; c < count; ++c) {
        const std::span<const float> column(x.data() + std::size_t(c + 1) * rows, rows);
        float a = 0.0f, d = 0.0f;
        r.run([&] {
          GETMN(r.io, column, {}, n, false, a);
          GETSD(r.io, column, {}, n, false, a, d);
        });
        EXPECT_TRUE(same_value(avg[std::size_t(c)], a)) << "n=" << n << " column " << c + 2;
        EXPECT_TRUE(same_value(sd[std::size_t(c)], d)) << "n=" << n << " column " << c + 2;
      }
    }
  }
}

TEST(ColumnStatistics, MatchGetmnAndGetsdAtEveryOrigin) {
  constexpr std::size_t kRows = 200;
  constexpr int kColumns = 8;  // 7 taken: not a multiple of the columns taken together
  std::vector<float> x(kRows * kColumns);
  std::uint32_t seed = 12345;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 65536.0f - 128.0f;
  }
  // Rows that grow from call to call, and fewer rows again (the sums start
  // afresh).
  expect_columns_as_one_by_one(x, kRows, kColumns, {2, 3, 57, 200, 40});
}

// The same over columns of every kind: values spread over many powers of
// two (their deviations take many bits), columns whose squares all vanish,
// sums that overflow, deviations so small that their squares lie below the
// normal floats, not-a-number and infinity among the values.
TEST(ColumnStatistics, MatchGetmnAndGetsdForEveryKindOfColumn) {
  constexpr std::size_t kRows = 120;
  std::uint32_t seed = 777;
  const auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  const auto spread = [&](int low, int high) {  // +- m x 2^e, e in low..high
    const float m = 1.0f + static_cast<float>(random() >> 9) / 8388608.0f;
    const int e = low + static_cast<int>(random() % std::uint32_t(high - low + 1));
    return (random() & 1 ? -1.0f : 1.0f) * std::ldexp(m, e);
  };
  std::vector<std::function<float(std::size_t)>> kinds{
      [&](std::size_t) { return 1.0f; },  // the intercept, left out
      [&](std::size_t) { return spread(-30, 30); },
      [&](std::size_t) { return spread(-3, 3); },
      [&](std::size_t) { return 0.25f; },
      [&](std::size_t i) { return i % 2 ? 0.0f : spread(-10, 0); },
      [&](std::size_t) { return spread(60, 64); },           // squares beyond the floats
      [&](std::size_t) { return 1.0f + spread(-75, -70); },  // deviations of 2^-70
      [&](std::size_t i) { return i == 50 ? NaN : spread(-2, 2); },
      [&](std::size_t i) { return i == 7 ? std::numeric_limits<float>::infinity() : 3.0f; },
      [&](std::size_t) { return std::ldexp(spread(-2, 2), -70); },  // all below 2^-60
  };
  // Many random columns besides, more than the columns taken together.
  for (int k = 0; k < 40; ++k) kinds.push_back([&, k](std::size_t) { return spread(-k / 2, k); });
  const std::size_t columns = kinds.size();
  std::vector<float> x(kRows * columns);
  for (std::size_t c = 0; c < columns; ++c)
    for (std::size_t i = 0; i < kRows; ++i) x[c * kRows + i] = kinds[c](i);
  expect_columns_as_one_by_one(x, kRows, int(columns), {2, 9, 120});
}

// With fewer than two rows the column statistics are GETMN and GETSD
// themselves: the run stops with GETSD's line.
TEST(ColumnStatistics, OneRowStopsTheRun) {
  const std::vector<float> x(20, 1.5f);
  std::vector<float> avg(3), sd(3);
  OriginStatistics statistics;
  Capture r;
  EXPECT_EQ(r.run([&] { statistics.column_statistics(r.io, x, 5, 2, 3, 1, avg, sd); }), 1);
  EXPECT_EQ(r.console.str(), "\r\n ***** ERROR ***** (GETSD): LESS THAN 2 VALUES\r\n");
}

// ---------------------------------------------------------------------------
// Error stops: one console list line, then the plain stop

struct StopCase {
  const char* name;
  std::function<void(records::Io&)> body;
  const char* shown;  // the console line as shown (without its carriage control)
};

class ErrorStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(ErrorStop, WritesItsLineAndStops) {
  const StopCase& c = GetParam();
  Capture r;
  const int status = r.run([&] { c.body(r.io); });
  EXPECT_EQ(status, 1) << "an error stop";
  EXPECT_EQ(r.console.str(), std::string("\r\n") + c.shown + "\r\n");
  EXPECT_EQ(r.errors.str(), std::string("\r\n") + c.shown + "\r\nExecution terminated : 0\r\n");
}

void mean_of(records::Io& io, std::vector<float> a, std::vector<Flag> mask, int n) {
  float avg = 0.0f;
  GETMN(io, a, mask, n, true, avg);
  ADD_FAILURE() << "no stop";
}

void deviation_of(records::Io& io, std::vector<float> a, std::vector<Flag> mask) {
  float sd = 0.0f;
  GETSD(io, a, mask, static_cast<int>(a.size()), true, 1.0f, sd);
  ADD_FAILURE() << "no stop";
}

void percentile_of(records::Io& io, float percnt) {
  const std::vector<float> a{1.0f, 2.0f};
  std::vector<float> work(2);
  float pval = 0.0f;
  int num = 0;
  PRCNTL(io, Capture::LUNOUT, a, all_present(2), 2, true, percnt, pval, num, work);
  ADD_FAILURE() << "no stop";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorStop,
    ::testing::Values(
        StopCase{"MeanOfNoSlots", [](records::Io& io) { mean_of(io, {}, {}, 0); },
                 " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        StopCase{"MeanOfNoPresentValue",
                 [](records::Io& io) {
                   mean_of(io, {1.0f, 2.0f}, {0, 0}, 2);
                 },
                 " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        StopCase{"DeviationOfOneValue",
                 [](records::Io& io) {
                   deviation_of(io, {1.0f, 2.0f}, {0, 1});
                 },
                 " ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"},
        StopCase{"PercentAboveOne", [](records::Io& io) { percentile_of(io, 1.0000001f); },
                 " ***** ERROR ***** (PRCNTL): PERCNT IS NOT BETWEEN 0 AND 1:      1.00000012"},
        StopCase{"PercentBelowZero", [](records::Io& io) { percentile_of(io, -0.0000001f); },
                 " ***** ERROR ***** (PRCNTL): PERCNT IS NOT BETWEEN 0 AND 1: -1.00000001E-07"},
        // Not a number is no fraction between 0 and 1 either.
        StopCase{"PercentNotANumber", [](records::Io& io) { percentile_of(io, NaN); },
                 " ***** ERROR ***** (PRCNTL): PERCNT IS NOT BETWEEN 0 AND 1:????????????????"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorStop, PercentileWritesOnlyItsFirstTraceLine) {
  Capture r;
  r.run([&] { percentile_of(r.io, 1.5f); });
  EXPECT_EQ(r.records(), std::vector<std::string>{"PRCNTL SUBROUTINE CALLED"});
}

// ---------------------------------------------------------------------------
// Sorting

struct SortCase {
  const char* name;
  std::vector<float> a;
  int n;
  int mode;
  std::vector<float> sorted;
};

class Sort : public ::testing::TestWithParam<SortCase> {};

TEST_P(Sort, InTheExchangeSortsOrder) {
  const SortCase& c = GetParam();
  std::vector<float> a = c.a;
  QRSORT(a, c.n, c.mode);
  expect_values(a, c.sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Sort,
    ::testing::Values(SortCase{"Descending", {1, 3, 2}, 3, 2, {3, 2, 1}},
                      SortCase{"Ascending", {1, 3, 2}, 3, 1, {1, 2, 3}},
                      SortCase{"AnyOtherModeAscends", {1, 3, 2}, 3, 0, {1, 2, 3}},
                      SortCase{"OnlyTheFirstN", {3, 2, 1}, 2, 1, {2, 3, 1}},
                      SortCase{"OneValue", {3, 2}, 1, 1, {3, 2}},
                      SortCase{"NegativeN", {3, 2}, -1, 1, {3, 2}},
                      SortCase{"NBeyondTheArea", {2, 1}, 5, 1, {1, 2}},
                      // Not-a-number compares neither way: it stays where the exchanges leave it.
                      SortCase{"NotANumberAscending", {3, NaN, 1, 2}, 4, 1, {1, NaN, 2, 3}},
                      SortCase{"NotANumberDescending", {3, NaN, 1, 2}, 4, 2, {3, NaN, 2, 1}},
                      // The two zeros compare equal and are never exchanged with each other.
                      SortCase{
                          "Zeros", {-0.0f, 1.0f, 0.0f, -1.0f}, 4, 1, {-1.0f, 0.0f, -0.0f, 1.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Percentiles

struct PercentileCase {
  const char* name;
  std::vector<float> a;
  std::vector<Flag> mask;
  float percnt;
  float pval;
};

class Percentile : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(Percentile, ReadOffTheSortedValues) {
  const PercentileCase& c = GetParam();
  Capture r;
  std::vector<float> work(c.a.size() + 1, -5.0f);
  float pval = 0.0f;
  int num = 0;
  r.run([&] {
    PRCNTL(r.io, Capture::LUNOUT, c.a, c.mask, static_cast<int>(c.a.size()), true, c.percnt, pval,
           num, work);
  });
  EXPECT_TRUE(same_value(pval, c.pval)) << pval;
  std::vector<float> used;
  for (std::size_t i = 0; i < c.a.size(); ++i) {
    if (c.mask[i]) used.push_back(c.a[i]);
  }
  std::sort(used.begin(), used.end());
  EXPECT_EQ(num, static_cast<int>(used.size()));
  expect_values(std::span<const float>(work).first(used.size()), used);
  EXPECT_EQ(work[used.size()], -5.0f);
}

const std::vector<float> ONE_TO_TEN{7, 3, 10, 1, 5, 9, 2, 8, 4, 6};

INSTANTIATE_TEST_SUITE_P(
    Cases, Percentile,
    ::testing::Values(
        PercentileCase{"MedianOdd", {3, 1, 2}, all_present(3), 0.5f, 2.0f},
        PercentileCase{"MedianEven", {4, 1, 3, 2}, all_present(4), 0.5f, 2.5f},
        PercentileCase{"Third", ONE_TO_TEN, all_present(10), 0.3333333432674408f, 3.8333335f},
        PercentileCase{"TwoThirds", ONE_TO_TEN, all_present(10), 0.6666666865348816f, 7.166667f},
        PercentileCase{"ThirtyPercent", ONE_TO_TEN, all_present(10), 0.30000001192092896f, 3.5f},
        PercentileCase{"SeventyPercent", ONE_TO_TEN, all_present(10), 0.699999988079071f, 7.5f},
        PercentileCase{"BelowTheFirst", {5, 1}, all_present(2), 0.2f, 1.0f},
        PercentileCase{"Zero", {5, 1}, all_present(2), 0.0f, 1.0f},
        PercentileCase{"One", {5, 1}, all_present(2), 1.0f, 5.0f},
        PercentileCase{"Masked", {5, -1000, 1}, {1, 0, 1}, 0.5f, 3.0f},
        // The weight comes from the position stored in single precision
        // (10.9999998 stored is 11.0); the unrounded one would give 999999.8125.
        PercentileCase{"StoredPositionWeight",
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1e6f, 1e6f, 1e6f, 1e6f, 1e6f},
                       all_present(15),
                       0.699999988079071f,
                       1e6f},
        // The interpolation is one extended-precision expression; single-
        // precision steps would give 12590.5801.
        PercentileCase{"ExtendedInterpolation",
                       {13350.1f, 5754.9f},
                       all_present(2),
                       0.699999988079071f,
                       0x1.8974a2p+13f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Percentile, TraceLines) {
  Capture r;
  const std::vector<float> a{3.0f, 100099.0f, 1.0f};
  std::vector<float> work(3);
  float pval = 0.0f;
  const std::vector<Flag> mask{1, 0, 1};
  int num = 0;
  r.run([&] { PRCNTL(r.io, Capture::LUNOUT, a, mask, 3, true, 0.5f, pval, num, work); });
  EXPECT_EQ(r.records(), (std::vector<std::string>{
                             "PRCNTL SUBROUTINE CALLED",
                             "CALLING TRNSFR FROM PRCNTL",
                             "TRNSFR SUBROUTINE CALLED",
                             " TRNSFR: NUM=    1OUT(NUM)=  3.000    ",
                             " TRNSFR: NUM=    2OUT(NUM)=  1.000    ",
                             " TRNSFR: NUM=    2",
                             "CALLING QRSORT FROM PRCNTL",
                         }));
}

// ---------------------------------------------------------------------------
// Station statistics

// The lines of one percentile of the ten values ONE_TO_TEN.
std::vector<std::string> percentile_lines_of_ten() {
  return {
      "PRCNTL SUBROUTINE CALLED",
      "CALLING TRNSFR FROM PRCNTL",
      "TRNSFR SUBROUTINE CALLED",
      " TRNSFR: NUM=    1OUT(NUM)=  7.000    ",
      " TRNSFR: NUM=    2OUT(NUM)=  3.000    ",
      " TRNSFR: NUM=    3OUT(NUM)=  10.00    ",
      " TRNSFR: NUM=    4OUT(NUM)=  1.000    ",
      " TRNSFR: NUM=    5OUT(NUM)=  5.000    ",
      " TRNSFR: NUM=    6OUT(NUM)=  9.000    ",
      " TRNSFR: NUM=    7OUT(NUM)=  2.000    ",
      " TRNSFR: NUM=    8OUT(NUM)=  8.000    ",
      " TRNSFR: NUM=    9OUT(NUM)=  4.000    ",
      " TRNSFR: NUM=   10OUT(NUM)=  6.000    ",
      " TRNSFR: NUM=   10",
      "CALLING QRSORT FROM PRCNTL",
  };
}

struct StationCase {
  const char* name;
  int i343;
  const char* record;
  const char* work_line;
  float plow;
  float phi;
};

class StationStatistics : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationStatistics, TenValues) {
  const StationCase& c = GetParam();
  Capture r;
  // The work area from an element of a larger area on, as the forecast
  // engine passes it: the element before it is never touched.
  std::vector<float> area(1 + 11, -3.0f);
  const std::span<float> work = std::span<float>(area).subspan(1, 11);
  int num = 999;
  r.run([&] {
    STATS(r.io, ONE_TO_TEN, all_present(10), true, 1971, 1980, c.i343, Capture::LUNOUT, num, work);
  });
  EXPECT_EQ(num, 10);
  expect_values(area, {-3.0f, 5.5f, 0x1.6fa6eap+1f, 5.5f, c.plow, c.phi, 6, 7, 8, 9, 10, -3.0f});

  std::vector<std::string> want{"STATS SUBROUTINE CALLED", "CALLING PRCNTL FROM STATS"};
  for (int call = 0; call < 3; ++call) {
    if (call == 1 && c.i343 != 0) want.push_back("CALLING PRCNTL FROM STATS");
    for (const auto& line : percentile_lines_of_ten()) want.push_back(line);
  }
  want.push_back(c.record);
  want.push_back(c.work_line);
  EXPECT_EQ(r.records(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationStatistics,
    ::testing::Values(
        StationCase{"Thirds", 0,
                    "STATS19711980 10     5.500     2.872     5.500     3.833     7.167",
                    "WORK(1)=AVG  5.500    WORK(2)=SD  2.872    WORK(3)=RMED  5.500    "
                    "WORK(4)=PLOW  3.833    WORK(5)=PHI  7.167    ",
                    3.8333335f, 7.166667f},
        StationCase{"ThirtyFortyThirty", 1,
                    "STATS19711980 10     5.500     2.872     5.500     3.500     7.500",
                    "WORK(1)=AVG  5.500    WORK(2)=SD  2.872    WORK(3)=RMED  5.500    "
                    "WORK(4)=PLOW  3.500    WORK(5)=PHI  7.500    ",
                    3.5f, 7.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// The STATS record of a span (the record is the second line from the end).
std::string stats_record(const std::vector<float>& a, const std::vector<Flag>& mask, int iyfst,
                         int iylst, int& num) {
  Capture r;
  std::vector<float> work(200, 0.0f);
  r.run([&] { STATS(r.io, a, mask, true, iyfst, iylst, 0, Capture::LUNOUT, num, work); });
  const auto lines = r.records();
  return lines.size() >= 2 ? lines[lines.size() - 2] : "<no record>";
}

TEST(StationStatistics, TwoValues) {
  int num = 0;
  EXPECT_EQ(stats_record({2.0f, 4.0f}, {1, 1}, 1971, 1972, num),
            "STATS19711972  2     3.000     1.000     3.000     2.333     3.667");
  EXPECT_EQ(num, 2);
}

TEST(StationStatistics, MissingSlotsTakeNoPart) {
  int num = 0;
  // The series goes on after the span; only the span's slots count.
  EXPECT_EQ(stats_record({1.0f, 100099.0f, 3.0f, 100009.0f, 5.0f, 7.0f}, {1, 0, 1, 0, 1, 1}, 1971,
                         1975, num),
            "STATS19711975  3     3.000     1.633     3.000     2.000     4.000");
  EXPECT_EQ(num, 3);
}

TEST(StationStatistics, NoOutputChannelDropsOnlyTheRecord) {
  Capture r;
  const std::vector<float> a{2.0f, 4.0f};
  std::vector<float> work(10);
  int num = 0;
  r.run([&] { STATS(r.io, a, all_present(2), true, 1971, 1972, 0, records::CONSOLE, num, work); });
  const std::string shown = r.console.str();
  EXPECT_NE(shown.find("TATS SUBROUTINE CALLED"), std::string::npos);
  EXPECT_NE(shown.find("ORK(1)=AVG  3.000"), std::string::npos);
  EXPECT_EQ(shown.find("TATS1971"), std::string::npos);
  EXPECT_EQ(num, 2);
}

struct SpanStopCase {
  const char* name;
  int iylst;
  std::vector<Flag> mask;
  const char* shown;
};

class StationStatisticsStop : public ::testing::TestWithParam<SpanStopCase> {};

TEST_P(StationStatisticsStop, BeforeAnyRecord) {
  const SpanStopCase& c = GetParam();
  Capture r;
  const std::vector<float> a{1.0f, 2.0f, 3.0f};
  std::vector<float> work(10);
  int num = 0;
  const int status =
      r.run([&] { STATS(r.io, a, c.mask, true, 1971, c.iylst, 0, Capture::LUNOUT, num, work); });
  EXPECT_EQ(status, 1) << "an error stop";
  EXPECT_EQ(r.console.str(), std::string("\r\n") + c.shown + "\r\n");
  EXPECT_EQ(r.records(), std::vector<std::string>{"STATS SUBROUTINE CALLED"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationStatisticsStop,
    ::testing::Values(
        SpanStopCase{"EmptySpan", 1970, {1, 1, 1}, " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        SpanStopCase{
            "NoPresentValue", 1973, {0, 0, 0}, " ***** ERROR ***** (GETMN): NO DATA VALUES"},
        SpanStopCase{
            "OnePresentValue", 1973, {0, 1, 0}, " ***** ERROR ***** (GETSD): LESS THAN 2 VALUES"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationStatistics, ShortAreasAreNotOverrun) {
  // A span longer than the series and a work area shorter than the values:
  // only the slots the areas hold take part.
  Capture r;
  const std::vector<float> a{4.0f, 2.0f, 3.0f, 1.0f};
  std::vector<float> area(4, -3.0f);
  int num = 0;
  r.run([&] {
    STATS(r.io, a, all_present(4), true, 1971, 1990, 0, Capture::LUNOUT, num,
          std::span<float>(area).first(3));
  });
  EXPECT_EQ(num, 3);
  EXPECT_EQ(area[3], -3.0f);
}

// STATS as its routines make it, one after the other: GETMN, GETSD and
// PRCNTL three times, with its own lines. What STATS and the statistics at
// successive origins are held to.
void stats_by_its_routines(records::Io& io, std::span<const float> a, std::span<const Flag> mask,
                           int iyfst, int iylst, int i343, int& num, std::span<float> work) {
  static const records::Layout CALLED("('STATS SUBROUTINE CALLED')");
  static const records::Layout CALLING("('CALLING PRCNTL FROM STATS')");
  static const records::Layout RECORD("('STATS',2I4,I3,5F10.3)");
  static const records::Layout WORK_LINE(
      "('WORK(1)=AVG',G11.4,'WORK(2)=SD',G11.4,'WORK(3)=RMED',G11.4,'WORK(4)=PLOW',G11.4,"
      "'WORK(5)=PHI',G11.4)");
  constexpr int LUNOUT = Capture::LUNOUT;
  io.write(LUNOUT, CALLED);
  const int n = iylst - iyfst + 1;
  float avg = 0.0f, sd = 0.0f, rmed = 0.0f, plow = 0.0f, phi = 0.0f;
  GETMN(io, a, mask, n, true, avg);
  GETSD(io, a, mask, n, true, avg, sd);
  io.write(LUNOUT, CALLING);
  PRCNTL(io, LUNOUT, a, mask, n, true, 0.5f, rmed, num, work);
  if (i343 == 0) {
    PRCNTL(io, LUNOUT, a, mask, n, true, 0.3333333432674408f, plow, num, work);
    PRCNTL(io, LUNOUT, a, mask, n, true, 0.6666666865348816f, phi, num, work);
  } else {
    io.write(LUNOUT, CALLING);
    PRCNTL(io, LUNOUT, a, mask, n, true, 0.30000001192092896f, plow, num, work);
    PRCNTL(io, LUNOUT, a, mask, n, true, 0.699999988079071f, phi, num, work);
  }
  io.write(LUNOUT, RECORD, {iyfst, iylst, num, avg, sd, rmed, plow, phi});
  const float results[5] = {avg, sd, rmed, plow, phi};
  std::copy_n(results, std::min<std::size_t>(5, work.size()), work.begin());
  io.write(LUNOUT, WORK_LINE, {avg, sd, rmed, plow, phi});
}

// What one way of computing the station statistics of a span gave.
struct SpanOutcome {
  int status = -1;
  int num = 0;
  std::vector<std::string> records;
  std::string console;
  std::vector<float> work;
};

void expect_same(const SpanOutcome& got, const SpanOutcome& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.num, want.num);
  EXPECT_EQ(got.records, want.records);
  EXPECT_EQ(got.console, want.console);
  ASSERT_EQ(got.work.size(), want.work.size());
  for (std::size_t i = 0; i < want.work.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got.work[i]), std::bit_cast<std::uint32_t>(want.work[i]))
        << "element " << i;
}

template <typename Statistics>
SpanOutcome outcome_of(std::size_t work_size, Statistics&& statistics) {
  Capture r;
  SpanOutcome o;
  o.work.assign(work_size, -3.0f);
  o.status = r.run([&] { statistics(r.io, o.num, std::span<float>(o.work)); });
  o.records = r.records();
  o.console = r.console.str();
  return o;
}

// Spans whose values STATS copies and sorts once for its three
// percentiles, against its routines: values in any order, equal values,
// not-a-number and the two zeros (which no sort orders alike), a work area
// smaller than the values, a span with too few values.
TEST(StationStatistics, EqualTheirRoutines) {
  struct Row {
    const char* name;
    std::vector<float> a;
    std::vector<Flag> mask;
    std::size_t work;
  };
  const Row rows[] = {
      {"Ordered", {1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, 40},
      {"EqualValues", {5, 3, 5, 3, 3, 9, 1}, {1, 1, 0, 1, 1, 1, 1}, 40},
      {"NotANumber", {5, NaN, 2, 7, NaN, 1}, {1, 1, 1, 1, 1, 1}, 40},
      {"Zeros", {-0.0f, 1, 0.0f, -1, -0.0f}, {1, 1, 1, 1, 1}, 40},
      {"SmallWork", {4, 2, 3, 1, 8, 6, 5}, {1, 1, 1, 1, 1, 1, 1}, 3},
      {"OneValue", {4, 2, 3}, {0, 1, 0}, 40},
  };
  for (const Row& row : rows) {
    for (const int i343 : {0, 1}) {
      SCOPED_TRACE(std::string(row.name) + " I343=" + std::to_string(i343));
      const int last = 1971 + int(row.a.size()) - 1;
      const SpanOutcome plain = outcome_of(row.work, [&](records::Io& io, int& num, auto work) {
        stats_by_its_routines(io, row.a, row.mask, 1971, last, i343, num, work);
      });
      expect_same(outcome_of(row.work,
                             [&](records::Io& io, int& num, auto work) {
                               STATS(io, row.a, row.mask, true, 1971, last, i343, Capture::LUNOUT,
                                     num, work);
                             }),
                  plain);
    }
  }
}

// A work area that shares memory with the series: each percentile's copy
// changes what the next copies, as it does with the routines one after the
// other.
TEST(StationStatistics, WorkAreaOverTheSeriesAsItsRoutines) {
  const std::vector<float> series{5, 3, 9, 1, 7, 2, 8};
  const std::vector<Flag> mask{1, 0, 1, 1, 1, 0, 1};
  const auto in_place = [&](auto&& statistics) {
    return outcome_of(series.size(), [&](records::Io& io, int& num, std::span<float> area) {
      std::copy(series.begin(), series.end(), area.begin());
      statistics(io, std::span<const float>(area), area.subspan(2), num);
    });
  };
  const SpanOutcome plain = in_place([&](records::Io& io, auto a, auto work, int& num) {
    stats_by_its_routines(io, a, mask, 1971, 1977, 0, num, work);
  });
  expect_same(in_place([&](records::Io& io, auto a, auto work, int& num) {
                STATS(io, a, mask, true, 1971, 1977, 0, Capture::LUNOUT, num, work);
              }),
              plain);
  OriginStatistics statistics;
  expect_same(in_place([&](records::Io& io, auto a, auto work, int& num) {
                statistics.station_statistics(io, a, mask, 1971, 1977, 0, Capture::LUNOUT, num,
                                              work);
              }),
              plain);
}

// The statistics at successive origins of a growing series equal STATS at
// every origin: the same records, counts and work areas, also when a value
// changes between origins (early, late, the first one: another series),
// when the series holds equal values, a not-a-number or a negative zero,
// when the span does not grow, and when too few values stop the run.
TEST(OriginStatistics, EqualStatsAtEveryOrigin) {
  std::vector<float> a{5, 3, 9, 3, 1, 7, 7, 2, 8, 6, 4, 0, 11, -2, 5, 10};
  const std::vector<Flag> mask{1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  for (const int i343 : {0, 1}) {
    OriginStatistics statistics;
    std::vector<float> series = a;
    for (const int last : {1971, 1972, 1973, 1974, 1975, 1976, 1976, 1977, 1978, 1979, 1980, 1981,
                           1982, 1983, 1984, 1985, 1986, 1980}) {
      if (last == 1976) series[1] = 3.5f;    // an earlier value changed
      if (last == 1979) series[10] = NaN;    // not plainly ordered: sorted afresh
      if (last == 1981) series[10] = -0.0f;  // nor is a negative zero
      if (last == 1982) series[10] = 4.0f;   // plainly ordered again
      if (last == 1983) series[0] = 99.0f;   // the first value: another series
      SCOPED_TRACE("I343=" + std::to_string(i343) + " origin " + std::to_string(last));
      const SpanOutcome want = outcome_of(40, [&](records::Io& io, int& num, auto work) {
        STATS(io, series, mask, true, 1971, last, i343, Capture::LUNOUT, num, work);
      });
      expect_same(outcome_of(40,
                             [&](records::Io& io, int& num, auto work) {
                               statistics.station_statistics(io, series, mask, 1971, last, i343,
                                                             Capture::LUNOUT, num, work);
                             }),
                  want);
    }
  }
}

}  // namespace
}  // namespace wolb2
