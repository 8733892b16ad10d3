// The regression forecast engine.
#pragma once

#include <span>
#include <vector>

#include "records/records.h"

namespace wolb2 {

// Forecasts one station: transforms DATA in place, builds the predictor
// matrix X, fits the regression at every forecast origin IFIRST-1 ..
// ILAST-1 and writes the FREQS, REGRE, COEFS and WOLBS records with the
// engine's trace lines on LUNOUT. X and SD are sized and zero-filled here
// from NFREQ and NTREND; WORK is the run's work area (column-major with
// 2*NFREQ+1+NTREND rows), grown when a station needs more and never cleared.
void REGRES(records::Io& io, std::span<float> DATA, std::span<const float> OBSD,
            std::span<const Flag> MASK, int MAXDAT, int NFIRST, int IFIRST, int ILAST, int NYWOLB,
            int IVAR, int MONTH, int I343, float EXPON, int LUNOUT, std::span<const float> FREQ,
            int NFREQ, int NTREND, std::vector<float>& X, std::vector<float>& SD,
            std::vector<float>& WORK);

// Sets A(1..N) to V; nothing for N <= 0.
void INITR(std::span<float> A, int N, float V);

// The engine's reference series for a year; flat at both ends of its table
// (1867 and 2044).
float REFSER(int year);

}  // namespace wolb2
