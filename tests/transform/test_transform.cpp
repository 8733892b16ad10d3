// The copy/power transformation of a series and the phase offset, with
// their trace lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"
#include "support/support.h"
#include "transform/transform.h"

namespace wolb2 {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

using testing::Capture;
using testing::same_value;

// The size is asserted first, so a short result ends this helper before got[i] could run past its
// end. The values go through same_value because the tables expect NaN in some slots, and NaN ==
// NaN is false.
void expect_values(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(same_value(got[i], want[i]))
        << "slot " << i + 1 << ": " << got[i] << " not " << want[i];
  }
}

// ---------------------------------------------------------------------------
// All slots, with and without the power

struct PowerCase {
  // Becomes the suffix of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores.
  const char* name;
  float expon;
  std::vector<float> data;
  std::vector<float> out;
  bool diagnostic;  // a negative base met a real power
};

class TransformAllSlots : public ::testing::TestWithParam<PowerCase> {};

TEST_P(TransformAllSlots, GivesValuesAndCount) {
  const PowerCase& c = GetParam();
  Capture r;
  // The -7 in the slots and the -99 in num are values that no case expects, so a slot or count
  // that the call leaves unset fails the comparison.
  std::vector<float> out(c.data.size(), -7.0f);
  int num = -99;
  const std::vector<Flag> mask(c.data.size(), 0);  // not consulted in this mode
  r.run([&] {
    TRNSFR(r.io, Capture::LUNOUT, c.data, mask, static_cast<int>(c.data.size()), false, c.expon,
           out, num);
  });
  expect_values(out, c.out);
  EXPECT_EQ(num, static_cast<int>(c.data.size()));
  // One record per slot, plus the heading and the closing NUM line: the four slots of SquareRoot
  // give six records.
  EXPECT_EQ(r.records().size(), c.data.size() + 2);
  if (c.diagnostic) {
    EXPECT_NE(r.errors.str().find("TRNSFR"), std::string::npos) << r.errors.str();
  }
}

// The results are compared exactly, so the inexact ones are written as hexadecimal literals, which
// name one single-precision value with no decimal rounding in between.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformAllSlots,
    ::testing::Values(
        // The square root; the missing marker is transformed like any value.
        PowerCase{"SquareRoot",
                  0.5f,
                  {4.0f, 0.0f, 100099.0f, -4.0f},
                  {2.0f, 0.0f, 0x1.3c625ep+8f, NaN},  // 316.38...
                  true},
        // The threshold is the single-precision 0.001: at it, a plain copy.
        PowerCase{"AtThreshold", 0.001f, {4.0f, -4.0f}, {4.0f, -4.0f}, false},
        PowerCase{"AboveThreshold", 0.0011f, {4.0f}, {0x1.006404p+0f}, false},  // 1.0015...
        PowerCase{"Zero", 0.0f, {4.0f, -4.0f}, {4.0f, -4.0f}, false},
        PowerCase{"Negative", -2.0f, {4.0f, -4.0f}, {4.0f, -4.0f}, false},
        // A whole-number exponent is still a real power: a negative base fails.
        PowerCase{"WholeNumber", 2.0f, {3.0f, -3.0f}, {9.0f, NaN}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, TraceLinesOfAllSlots) {
  Capture r;
  std::vector<float> data{4.0f, 0.0f, 100099.0f, -4.0f};
  int num = 0;
  // The same vector is input and output here, and the mask is empty, which this mode accepts
  // because it does not consult it.
  r.run([&] { TRNSFR(r.io, Capture::LUNOUT, data, {}, 4, false, 0.5f, data, num); });
  // A value takes eleven columns with four significant digits: 316.38 shows as 316.4 followed by
  // four blanks, zero takes the exponent form, and NaN fills the field with question marks.
  EXPECT_EQ(r.records(), (std::vector<std::string>{
                             "TRNSFR SUBROUTINE CALLED",
                             " TRNSFR: I=    1OUT(I)=  2.000    ",
                             " TRNSFR: I=    2OUT(I)= 0.0000E+00",
                             " TRNSFR: I=    3OUT(I)=  316.4    ",
                             " TRNSFR: I=    4OUT(I)=???????????",
                             " TRNSFR: NUM=    4",
                         }));
  // The run goes on after the failed power; only the diagnostic tells of it.
  EXPECT_FALSE(r.errors.str().empty());
}

// Packing in place works because the write position never passes the read position. With this
// mask, slots 1, 3, 5 and 6 move to slots 1 to 4, so no value is overwritten before it has been
// read.
TEST(Transform, InPlaceMatchesSeparateAreas) {
  const std::vector<float> series{4.0f, -4.0f, 9.0f, 100099.0f, 100009.0f, 0.25f};
  const std::vector<Flag> mask{1, 0, 1, 0, 1, 1};
  for (const bool usemsk : {false, true}) {
    Capture separate;
    Capture in_place;
    std::vector<float> out(series.size(), 0.0f);
    std::vector<float> data = series;
    int num_separate = 0;
    int num_in_place = 0;
    const int n = static_cast<int>(series.size());
    // The unmasked round takes square roots, so it also covers NaN from -4; the masked round packs
    // the values unchanged.
    const float expon = usemsk ? 0.0f : 0.5f;
    separate.run([&] {
      TRNSFR(separate.io, Capture::LUNOUT, series, mask, n, usemsk, expon, out, num_separate);
    });
    in_place.run([&] {
      TRNSFR(in_place.io, Capture::LUNOUT, data, mask, n, usemsk, expon, data, num_in_place);
    });
    EXPECT_EQ(num_in_place, num_separate);
    // Only the first num slots are compared. After packing four of six values, the tail of data
    // still holds input while the tail of out holds its initial zeros.
    expect_values(std::vector<float>(data.begin(), data.begin() + num_in_place),
                  std::vector<float>(out.begin(), out.begin() + num_separate));
    EXPECT_EQ(in_place.records(), separate.records());
  }
}

// ---------------------------------------------------------------------------
// Present values only, packed

TEST(Transform, MaskModePacksPresentValues) {
  Capture r;
  const std::vector<float> data{1.0f, 100099.0f, 3.0f};
  const std::vector<Flag> mask{1, 0, 1};
  std::vector<float> out(3, -7.0f);
  int num = 0;
  r.run([&] { TRNSFR(r.io, Capture::LUNOUT, data, mask, 3, true, 0.0f, out, num); });
  EXPECT_EQ(num, 2);
  // The third slot keeps its -7: slots beyond the returned count are left as they were.
  expect_values(out, {1.0f, 3.0f, -7.0f});
  EXPECT_EQ(r.records(), (std::vector<std::string>{
                             "TRNSFR SUBROUTINE CALLED",
                             " TRNSFR: NUM=    1OUT(NUM)=  1.000    ",
                             " TRNSFR: NUM=    2OUT(NUM)=  3.000    ",
                             " TRNSFR: NUM=    2",
                         }));
}

// ---------------------------------------------------------------------------
// Counts at the edges, and areas smaller than N

struct CountCase {
  const char* name;
  bool usemsk;
  int n;
  // Sizes the mask as well as the data.
  std::size_t data_slots;
  std::size_t out_slots;
  int num;
  // Trace lines for single values, without the heading and the NUM line.
  std::size_t value_lines;
};

class TransformCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(TransformCounts, StayInsideTheAreas) {
  const CountCase& c = GetParam();
  Capture r;
  const std::vector<float> data(c.data_slots, 2.0f);
  const std::vector<Flag> mask(c.data_slots, 1);
  std::vector<float> out(c.out_slots, 0.0f);
  int num = 12345;
  r.run([&] { TRNSFR(r.io, Capture::LUNOUT, data, mask, c.n, c.usemsk, 0.0f, out, num); });
  EXPECT_EQ(num, c.num);
  const auto lines = r.records();
  // Asserted rather than expected, because front() on an empty list is undefined.
  ASSERT_EQ(lines.size(), c.value_lines + 2);
  EXPECT_EQ(lines.front(), "TRNSFR SUBROUTINE CALLED");
}

// Without the mask a negative N comes back as the count itself, -2, while the masked count starts
// at 0 and stays there. In NBeyondOut, N is 5 and the data has 8 slots, but the output has 2, so
// the count is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformCounts,
    ::testing::Values(CountCase{"NoSlots", false, 0, 3, 3, 0, 0},
                      CountCase{"NegativeN", false, -2, 3, 3, -2, 0},
                      CountCase{"NegativeNMasked", true, -2, 3, 3, 0, 0},
                      // N beyond the areas: only the slots the areas hold are used.
                      CountCase{"NBeyondData", false, 5, 3, 8, 3, 3},
                      CountCase{"NBeyondOut", false, 5, 8, 2, 2, 2},
                      CountCase{"NBeyondOutMasked", true, 5, 8, 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transform, NegativeCountLine) {
  Capture r;
  int num = 0;
  r.run([&] { TRNSFR(r.io, Capture::LUNOUT, {}, {}, -2, false, 0.0f, {}, num); });
  EXPECT_EQ(r.records(),
            (std::vector<std::string>{"TRNSFR SUBROUTINE CALLED", " TRNSFR: NUM=   -2"}));
}

// ---------------------------------------------------------------------------
// Phase offset

TEST(PhaseOffset, NoPhaseWithItsConsoleLines) {
  Capture r;
  // A starting value other than the expected 0, so the check below proves that the call sets it.
  float factor = 99.0f;
  // The arguments 2, 0, 7, 7 and 1951 come back in the console line as IPHASE, ITIME, MFIRST,
  // MLAST and IYEAR.
  r.run([&] { PHSPC(r.io, Capture::LUNOUT, 2, 0, 7, 7, 1951, factor); });
  EXPECT_TRUE(same_value(factor, 0.0f));
  // Console records lose their first character to carriage control.
  const std::string shown =
      "\r\nHSPC SUBROUTINE CALLED"
      "\r\nHSPC: IPHASE=    2ITIME=    0MFIRST=    7MLAST=    7IYEAR= 1951FACTOR=   0.0000"
      "IDAY(IMONTH)=    0IMONTH=    0JD=        0JD0=        0";
  // Only the beginning is compared, so the console may hold more after JD0.
  EXPECT_EQ(r.console.str().substr(0, shown.size()), shown);
  EXPECT_TRUE(r.records().empty()) << "nothing goes to the output file";
}

}  // namespace
}  // namespace wolb2
