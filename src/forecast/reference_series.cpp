// The engine's reference series: one value per year 1867..2044, flat before
// and after.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "forecast/forecast.h"

namespace wolb2 {

namespace {

// Builds a table of yearly values at compile time and reads it by clamped lookup, so a call
// changes no state and cannot fail for any year. The reference predictors ask for the values 15,
// 10 and 5 years before a given year, so the earliest years of a long series can reach back past
// the table's start and get its first value.
constexpr int kRefFirst = 1867;
constexpr int kRefLast = 2044;

constexpr std::array<float, kRefLast - kRefFirst + 1> make_reference_series() {
  // 1878..1994; 1867..1877 repeat the early level, 1995..2044 the late one.
  constexpr float middle[] = {
      0.066064f, 0.075654f, 0.087134f, 0.096682f, 0.102564f, 0.100042f, 0.095106f, 0.091428f,
      0.089318f, 0.092342f, 0.093178f, 0.09248f,  0.091086f, 0.087576f, 0.084942f, 0.08778f,
      0.087776f, 0.08898f,  0.093028f, 0.095444f, 0.100302f, 0.10886f,  0.114274f, 0.1146f,
      0.1143f,   0.114026f, 0.10831f,  0.101052f, 0.098214f, 0.09651f,  0.094152f, 0.094768f,
      0.092542f, 0.088936f, 0.084652f, 0.082726f, 0.0823f,   0.086954f, 0.09222f,  0.093614f,
      0.09103f,  0.089868f, 0.088216f, 0.087898f, 0.093154f, 0.096316f, 0.093888f, 0.090792f,
      0.08633f,  0.078924f, 0.073434f, 0.073132f, 0.072718f, 0.072844f, 0.072968f, 0.07329f,
      0.070738f, 0.070022f, 0.068824f, 0.068648f, 0.066808f, 0.066994f, 0.0671f,   0.065698f,
      0.067446f, 0.069846f, 0.070362f, 0.07146f,  0.075074f, 0.073758f, 0.07477f,  0.079404f,
      0.08245f,  0.084468f, 0.089786f, 0.095198f, 0.096946f, 0.09808f,  0.09951f,  0.10031f,
      0.10207f,  0.107248f, 0.113342f, 0.1181f,   0.121394f, 0.123692f, 0.123796f, 0.12153f,
      0.11682f,  0.107964f, 0.098814f, 0.095482f, 0.091994f, 0.092306f, 0.094378f, 0.091752f,
      0.088608f, 0.086208f, 0.079932f, 0.07972f,  0.081458f, 0.080874f, 0.084596f, 0.08793f,
      0.09058f,  0.096182f, 0.09843f,  0.099592f, 0.104698f, 0.108642f, 0.110948f, 0.11278f,
      0.112474f, 0.108686f, 0.101584f, 0.09253f,  0.083348f};
  // A value lost from or added to the list would shift later years onto wrong values; the list
  // must hold 117.
  static_assert(std::size(middle) == 1994 - 1878 + 1);
  std::array<float, kRefLast - kRefFirst + 1> a{};
  // One index runs through all three loops, so their order is the year order: 11 + 117 + 50 fills
  // the 178 slots.
  std::size_t i = 0;
  for (int y = 1867; y <= 1877; ++y) a[i++] = 0.06209f;
  for (float v : middle) a[i++] = v;
  for (int y = 1995; y <= 2044; ++y) a[i++] = 0.077862f;
  return a;
}

constexpr auto kReferenceSeries = make_reference_series();
// Exact float comparison works here because both sides come from the same literals; 1994 sits at
// index 127.
static_assert(kReferenceSeries.back() == 0.077862f &&
              kReferenceSeries[1994 - kRefFirst] == 0.083348f);

}  // namespace

float REFSER(int year) {
  // Clamping before the subtraction keeps the index within 0..177: 1860 reads index 0, 2050 reads
  // index 177.
  const int y = std::clamp(year, kRefFirst, kRefLast);
  return kReferenceSeries[std::size_t(y - kRefFirst)];
}

}  // namespace wolb2
