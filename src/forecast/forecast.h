// The regression forecast engine.
#pragma once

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
