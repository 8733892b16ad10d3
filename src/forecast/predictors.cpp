// The predictors chosen by NTREND: the five-year predictor or the reference
// series.
#include <algorithm>
#include <cstddef>

#include "forecast/engine.h"
#include "stats/stats.h"

namespace wolb2::engine {

namespace {

// The mean of the present values among `n` years from `year` on (GETMN on
// those slots), the slots clipped to the areas.
float window_mean(Station& s, int year, int n) {
  const std::size_t slot = std::size_t(s.years.slot(year));
  const std::size_t room = std::min(s.DATA.size(), s.MASK.size());
  const std::size_t len = slot < room ? std::min<std::size_t>(std::size_t(n), room - slot) : 0;
  float AVG = 0.0f;
  GETMN(s.io, s.DATA.subspan(std::min(slot, s.DATA.size()), len),
        s.MASK.subspan(std::min(slot, s.MASK.size()), len), int(len), true, AVG);
  return AVG;
}

}  // namespace

void reference_predictors(Station& s, int NPRED) {
  int NUM = 0;
  for (int IYEAR = s.NFIRST; IYEAR <= s.IFIRST - 1; ++IYEAR) {
    if (!s.years.present(IYEAR)) continue;
    ++NUM;
    for (int k = 0; k < 3; ++k) s.X(NUM, NPRED - 2 + k) = REFSER(IYEAR - 15 + 5 * k);
  }
  for (int IYEAR = s.IFIRST; IYEAR <= s.NLAST; ++IYEAR) {
    const int IYR = IYEAR - s.IFIRST + 2;
    for (int k = 0; k < 3; ++k) s.WORK(NPRED - 2 + k, IYR) = REFSER(IYEAR - 15 + 5 * k);
    if (!s.years.present(IYEAR)) continue;
    ++NUM;
    for (int k = 0; k < 3; ++k) s.X(NUM, NPRED - 2 + k) = s.WORK(NPRED - 2 + k, IYR);
  }
}

// The five-year predictor: the mean of the present values of the five
// years before each year.
bool five_year_predictor(Station& s, int NPRED) {
  records::Io& io = s.io;
  const std::optional<FiveYearDrop> drop =
      five_year_drop(s.NFIRST, s.IFIRST, s.ILAST, [&](int year) { return s.years.present(year); });
  if (drop) {
    switch (drop->why) {
      case FiveYearDrop::Why::short_series:
        io.list({" (REGRES): 5-YR PREDICTOR REMOVED: < 5 YRS ", "IN WHOLE REGRESSION PERIOD"});
        break;
      case FiveYearDrop::Why::few_first_years:
        io.list({" (REGRES): 5-YR PREDICTOR REMOVED: < 5 YEARS", " IN PERIOD PRECEDING", drop->year,
                 drop->count});
        break;
      case FiveYearDrop::Why::few_years_before:
        io.list({" (REGRES): 5-YR PREDICTOR REMOVED: < 5 ", "YEARS IN PERIOD PRECEDING", drop->year,
                 drop->count});
        break;
    }
    return false;
  }
  const float AVG = window_mean(s, s.NFIRST, 5);
  int NUM = 0;
  for (int IYEAR = s.NFIRST; IYEAR <= s.NFIRST + 4; ++IYEAR) {
    if (s.years.present(IYEAR)) s.X(++NUM, NPRED) = AVG;
  }
  for (int IYEAR = s.NFIRST + 5; IYEAR <= s.IFIRST - 1; ++IYEAR) {
    if (s.years.present(IYEAR)) s.X(++NUM, NPRED) = window_mean(s, IYEAR - 5, 5);
  }
  for (int IYEAR = s.IFIRST; IYEAR <= s.NLAST; ++IYEAR) {
    const int IYR = IYEAR - s.IFIRST + 2;
    s.WORK(NPRED, IYR) = window_mean(s, IYEAR - 5, 5);
    if (s.years.present(IYEAR)) s.X(++NUM, NPRED) = s.WORK(NPRED, IYR);
  }
  return true;
}

}  // namespace wolb2::engine
