// The frequency predictors: the cosine and the sine of every frequency,
// with the year as time.
#include <cstddef>

#include "forecast/engine.h"
#include "forecast/trigonometry.h"
#include "records/trace_lines.h"
#include "transform/transform.h"

namespace wolb2::engine {

using records::Layout;

namespace {

// The argument of the cosine and sine: the product is formed in extended
// precision and stored in single precision, as the forecasts always were.
float argument(int IYEAR, int NFIRST, float phase, float FREQ) {
  constexpr float TWOPI = 6.2831855f;
  const long double t = static_cast<long double>(IYEAR - NFIRST) + phase;
  return static_cast<float>(t * TWOPI * FREQ);
}

}  // namespace

int frequency_predictors(Station& s) {
  namespace lines = records::trace::regres;
  static const Layout HEADING(lines::HEADING);
  static const Layout CALLING_PHSPC(lines::CALLING_PHSPC);
  static const Layout FREQUENCY(lines::FREQUENCY);
  static const Layout TIME_BASE(lines::TIME_BASE);
  static const Layout FIT_YEARS(lines::FIT_YEARS);
  static const Layout FIT_YEAR(lines::FIT_YEAR);
  static const Layout ROWS_BEFORE(lines::ROWS_BEFORE);
  static const Layout FORECAST_YEARS(lines::FORECAST_YEARS);
  // Beyond it the argument is held at the cap.
  constexpr float CAP = 2.998E22f;

  records::Io& io = s.io;
  const std::span<const float> FREQ = s.options.FREQ;
  const int NFREQ = s.options.NFREQ;
  io.write(s.LUNOUT, HEADING);
  io.write(s.LUNOUT, CALLING_PHSPC);
  float phase = 0.0f;
  PHSPC(io, s.LUNOUT, 2, 0, s.options.MONTH, s.options.MONTH, s.NFIRST, phase);

  float ARG = 0.0f;  // shown as 0.0 until the first argument of the call
  int NOMISS = 0;
  for (int IFREQ = 1; IFREQ <= NFREQ; ++IFREQ) {
    const float F = std::size_t(IFREQ - 1) < FREQ.size() ? FREQ[std::size_t(IFREQ - 1)] : 0.0f;
    int NUM = 0;
    const int IFQ = 2 * IFREQ;
    io.write(s.LUNOUT, FREQUENCY, {IFREQ, NFREQ, 0, IFQ});
    io.write(s.LUNOUT, TIME_BASE);
    io.write(s.LUNOUT, FIT_YEARS, {s.NFIRST, s.IFIRST - 1});
    for (int IYEAR = s.NFIRST; IYEAR <= s.IFIRST - 1; ++IYEAR) {
      if (s.years.present(IYEAR)) {
        ++NUM;
        ARG = argument(IYEAR, s.NFIRST, phase, F);
        if (ARG > CAP) ARG = CAP;
        s.X(NUM, IFQ) = cosine(ARG);
        s.X(NUM, IFQ + 1) = sine(ARG);
      }
      // Before the first present year there is no row to show.
      const float c = NUM > 0 ? s.X(NUM, IFQ) : 0.0f;
      const float sn = NUM > 0 ? s.X(NUM, IFQ + 1) : 0.0f;
      io.write(s.LUNOUT, FIT_YEAR, {IYEAR, NUM, IFQ, F, ARG, c, sn});
    }
    NOMISS = NUM - 1;
    io.write(s.LUNOUT, ROWS_BEFORE, {NOMISS});
    io.list({"LOOPING THRU FORECAST YEARS"});
    io.write(s.LUNOUT, FORECAST_YEARS, {s.IFIRST, s.NLAST});
    for (int IYEAR = s.IFIRST; IYEAR <= s.NLAST; ++IYEAR) {
      const int IYR = IYEAR - s.IFIRST + 2;
      ARG = argument(IYEAR, s.NFIRST, phase, F);
      s.WORK(IFQ, IYR) = cosine(ARG);
      s.WORK(IFQ + 1, IYR) = sine(ARG);
      if (!s.years.present(IYEAR)) continue;
      ++NUM;
      s.X(NUM, IFQ) = s.WORK(IFQ, IYR);
      s.X(NUM, IFQ + 1) = s.WORK(IFQ + 1, IYR);
    }
  }
  if (!s.years.present(s.IFIRST - 1)) ++NOMISS;
  return NOMISS;
}

}  // namespace wolb2::engine
