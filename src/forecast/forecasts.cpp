// The forecasts from a forecast origin and their WOLBS records.
#include <cstddef>

#include "forecast/engine.h"
#include "records/result_records.h"
#include "records/trace_lines.h"

namespace wolb2::engine {

using records::Layout;

void forecast_years(Station& s, int MLAST, int NPRED, const Forecasts& f) {
  namespace lines = records::trace::regres;
  static const Layout FORECASTS(lines::FORECASTS);
  static const Layout FORECAST_YEAR(lines::FORECAST_YEAR);
  static const Layout PREDICTOR_LOOP(lines::PREDICTOR_LOOP);
  static const Layout PREDICTOR_TERM(lines::PREDICTOR_TERM);
  static const Layout WOLBS(records::result::WOLBS);

  records::Io& io = s.io;
  const float origin_value = s.OBSD[std::size_t(s.years.slot(MLAST))];
  io.write(s.LUNOUT, FORECASTS, {MLAST + 1, MLAST + s.NYWOLB});
  for (int IYEAR = MLAST + 1; IYEAR <= MLAST + s.NYWOLB; ++IYEAR) {
    const int IYR = IYEAR - s.IFIRST + 2;
    float WOLB = s.WORK(1, 1);
    io.write(s.LUNOUT, FORECAST_YEAR, {IYEAR, s.IFIRST, IYR, s.WORK(1, 1), WOLB});
    io.write(s.LUNOUT, PREDICTOR_LOOP, {NPRED});
    // The forecast is summed term by term in the order of the predictors,
    // each product and sum in the extended registers, stored after each.
    for (int IPRED = 2; IPRED <= NPRED; ++IPRED) {
      const float b = s.WORK(IPRED, 1);
      const float v = s.WORK(IPRED, IYR);
      WOLB = static_cast<float>(static_cast<long double>(WOLB) + static_cast<long double>(v) * b);
      io.write(s.LUNOUT, PREDICTOR_TERM, {IPRED, b, v, WOLB});
    }
    if (f.power_on) WOLB = io.power(WOLB, f.power);
    if (f.no_negatives && WOLB < 0.0f) WOLB = 0.0f;
    io.write(s.LUNOUT, WOLBS,
             {IYEAR, IYEAR - MLAST, origin_value, WOLB, s.OBSD[std::size_t(s.years.slot(IYEAR))]});
  }
}

}  // namespace wolb2::engine
