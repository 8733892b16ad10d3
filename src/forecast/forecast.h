// The regression forecast engine.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "records/records.h"

namespace wolb2 {

// The run parameters the engine takes, the same for every station.
struct ForecastOptions {
  int IFIRST = 0;               // first year of the forecast period; the first origin is IFIRST-1
  int ILAST = 0;                // the last origin is ILAST-1
  int NYWOLB = 0;               // years forecast from every origin
  int IVAR = 0;                 // variable code; 2 sets negative forecasts to 0
  int MONTH = 0;                // the series' month, handed to PHSPC
  int I343 = 0;                 // class limits of the station statistics
  float EXPON = 0.0f;           // power of the transformation, undone by 1/EXPON
  std::span<const float> FREQ;  // frequencies in cycles per year
  int NFREQ = 0;                // how many of them
  int NTREND = 0;               // 1: the five-year predictor, 3: the reference series
};

// The sizes REGRES derives at entry from NFIRST, the first year of the
// series.
struct RegressionSizes {
  int NLAST;  // last year of the series, ILAST + NYWOLB - 1
  int NDATA;  // slots of the series; more than MAXDAT stop the run
  int NPRED;  // predictor columns: the intercept, the cosine and sine of
              // every frequency and the NTREND predictors
  int IYF;    // first column of the statistics' area of WORK
};
RegressionSizes regression_sizes(int NFIRST, const ForecastOptions& options);

// Why the five-year predictor (NTREND 1) is dropped, as REGRES says it:
// the series starts fewer than 5 years before the forecast period, or
// `year` (NFIRST + 5, or a later year up to ILAST + 1) has only `count`
// present years among the five before it, fewer than 3.
struct FiveYearDrop {
  enum class Why { short_series, few_first_years, few_years_before } why;
  int year = 0;
  int count = 0;
};

// The checks of the five-year predictor over the series from NFIRST, where
// `present(year)` says whether a year has a value: why it is dropped, or
// nothing when it stays.
template <typename Present>
std::optional<FiveYearDrop> five_year_drop(int NFIRST, int IFIRST, int ILAST,
                                           const Present& present) {
  if (IFIRST - NFIRST < 5) return FiveYearDrop{FiveYearDrop::Why::short_series};
  int NUM = 0;
  for (int IYEAR = NFIRST; IYEAR <= NFIRST + 4; ++IYEAR) {
    if (present(IYEAR)) ++NUM;
  }
  if (NUM < 3) return FiveYearDrop{FiveYearDrop::Why::few_first_years, NFIRST + 5, NUM};
  // A sliding count of the present years among IYEAR-4 .. IYEAR.
  int NOK = NUM;
  for (int IYEAR = NFIRST + 5; IYEAR <= ILAST; ++IYEAR) {
    if (present(IYEAR - 5)) --NOK;
    if (present(IYEAR)) ++NOK;
    if (NOK < 3) return FiveYearDrop{FiveYearDrop::Why::few_years_before, IYEAR + 1, NOK};
  }
  return std::nullopt;
}

// Forecasts one station: transforms DATA in place, builds the predictor
// matrix X, fits the regression at every forecast origin IFIRST-1 ..
// ILAST-1 and writes the FREQS, REGRE, COEFS and WOLBS records with the
// engine's trace lines on LUNOUT. NFIRST is the first year of the series
// (DATA, OBSD and MASK from its slot on). X and SD are sized and
// zero-filled here from NFREQ and NTREND; WORK is the run's work area
// (column-major with 2*NFREQ+1+NTREND rows), grown when a station needs
// more and never cleared.
void REGRES(records::Io& io, std::span<float> DATA, std::span<const float> OBSD,
            std::span<const Flag> MASK, int MAXDAT, int NFIRST, const ForecastOptions& options,
            int LUNOUT, std::vector<float>& X, std::vector<float>& SD, std::vector<float>& WORK);

// Sets A(1..N) to V; nothing for N <= 0.
void INITR(std::span<float> A, int N, float V);

// The engine's reference series for a year; flat at both ends of its table
// (1867 and 2044).
float REFSER(int year);

}  // namespace wolb2
