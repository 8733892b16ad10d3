// Inside the forecast engine: what the stages of REGRES share for one
// station, and the stages themselves, in the order REGRES takes them:
//
//   regres.cpp       the sizes, the array-limit check, the transformation,
//                    the FREQS record, the intercept and the predictand column
//   predictors.cpp   the five-year or reference-series predictors
//   frequencies.cpp  the cosine and sine predictors of every frequency
//   origins.cpp      at every forecast origin: the column statistics, the
//                    fit, the statistics up to the origin, REGRE and COEFS
//   forecasts.cpp    the forecasts from an origin and their WOLBS records
#pragma once

#include <cstddef>
#include <span>

#include "forecast/forecast.h"
#include "records/records.h"

namespace wolb2::engine {

// An area of the engine addressed as the engine's routines address it:
// 1-based, column by column.
class ColumnMajor {
 public:
  ColumnMajor(std::span<float> area, int rows) : area_(area), rows_(rows) {}
  float& operator()(int r, int c) const { return area_[index(r, c)]; }
  // Column c from row r on, to the end of the area.
  std::span<float> from(int r, int c) const { return area_.subspan(index(r, c)); }
  std::span<float> area() const { return area_; }
  int rows() const { return rows_; }

 private:
  std::size_t index(int r, int c) const {
    return std::size_t(c - 1) * std::size_t(rows_) + std::size_t(r - 1);
  }
  std::span<float> area_;
  int rows_;
};

// The station's year-indexed series: the slot of year Y is Y - first. A
// year outside the series (or outside the areas the caller handed over) is
// not present.
struct Years {
  int first;
  int slots;
  std::span<const Flag> mask;

  int slot(int year) const { return year - first; }
  bool inside(int year) const { return year >= first && year - first < slots; }
  bool present(int year) const { return inside(year) && mask[std::size_t(year - first)] != 0; }
};

// What the stages share within one call of REGRES: the station's series,
// the run parameters, the sizes derived from them and the areas.
struct Station {
  records::Io& io;
  int LUNOUT;
  const ForecastOptions& options;
  std::span<float> DATA;
  std::span<const float> OBSD;
  std::span<const Flag> MASK;
  Years years;
  int MAXDAT, NFIRST, IFIRST, ILAST, NYWOLB, NLAST, NDATA, IYF;
  ColumnMajor X;
  std::span<float> SD;
  ColumnMajor WORK;
};

// The reference series 15, 10 and 5 years before each year, in columns
// NPRED-2 .. NPRED.
void reference_predictors(Station& s, int NPRED);

// The five-year predictor in column NPRED. Returns false, after its console
// message, when the series has too few present years for it.
bool five_year_predictor(Station& s, int NPRED);

// The cosine and sine columns of every frequency and their forecast-year
// rows of WORK; returns NOMISS, the present years among NFIRST .. IFIRST-2.
int frequency_predictors(Station& s);

// Every forecast origin IFIRST-1 .. ILAST-1, with NPRED predictor columns,
// the predictand in column IPC and NOMISS present years before the first
// origin.
void forecast_origins(Station& s, int NPRED, int IPC, int NOMISS);

// How the forecasts undo the transformation, fixed once per call.
struct Forecasts {
  bool power_on;  // |EXPON| above 0.001: undo the transformation
  float power;    // 1/EXPON, stored once per call
  bool no_negatives;
};

// The NYWOLB forecasts from origin MLAST with the coefficients in
// WORK(.,1), one WOLBS record each.
void forecast_years(Station& s, int MLAST, int NPRED, const Forecasts& f);

}  // namespace wolb2::engine
