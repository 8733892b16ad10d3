#include "forecast/forecast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "forecast/fit.h"
#include "records/result_records.h"
#include "stats/stats.h"
#include "transform/transform.h"

namespace wolb2 {

using records::Layout;
using records::Value;

namespace {

// ---------------------------------------------------------------------------
// The reference series: one value per year 1867..2044, flat before and after.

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
  static_assert(std::size(middle) == 1994 - 1878 + 1);
  std::array<float, kRefLast - kRefFirst + 1> a{};
  std::size_t i = 0;
  for (int y = 1867; y <= 1877; ++y) a[i++] = 0.06209f;
  for (float v : middle) a[i++] = v;
  for (int y = 1995; y <= 2044; ++y) a[i++] = 0.077862f;
  return a;
}

constexpr auto kReferenceSeries = make_reference_series();
static_assert(kReferenceSeries.back() == 0.077862f &&
              kReferenceSeries[1994 - kRefFirst] == 0.083348f);

// ---------------------------------------------------------------------------
// The engine's areas, addressed as the engine's routines address them:
// 1-based, column by column.

class ColumnMajor {
 public:
  ColumnMajor(std::vector<float>& v, int rows) : v_(v), rows_(rows) {}
  float& operator()(int r, int c) { return v_[index(r, c)]; }
  // Column c from row r on, to the end of the area.
  std::span<float> from(int r, int c) { return std::span<float>(v_).subspan(index(r, c)); }

 private:
  std::size_t index(int r, int c) const {
    return std::size_t(c - 1) * std::size_t(rows_) + std::size_t(r - 1);
  }
  std::vector<float>& v_;
  int rows_;
};

// The station's year-indexed series: slot of year Y is Y - NFIRST. A year
// outside the series (or outside the areas the caller handed over) is not
// present.
struct Years {
  int first;
  int slots;
  std::span<const Flag> mask;

  int slot(int year) const { return year - first; }
  bool inside(int year) const { return year >= first && year - first < slots; }
  bool present(int year) const { return inside(year) && mask[std::size_t(year - first)] != 0; }
};

// What the stages share within one call.
struct Station {
  records::Io& io;
  int LUNOUT;
  std::span<float> DATA;
  std::span<const float> OBSD;
  std::span<const Flag> MASK;
  Years years;
  int MAXDAT, NFIRST, IFIRST, ILAST, NYWOLB, NLAST, NDATA, IYF;
  ColumnMajor X;
  ColumnMajor WORK;
};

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

// ---------------------------------------------------------------------------
// Trend predictors

// The reference series 15, 10 and 5 years before each year, in columns
// NPRED-2 .. NPRED.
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

// The five-year predictor in column NPRED: the mean of the present values
// of the five years before each year. Returns false, after its console
// message, when the series has too few present years for it.
bool five_year_predictor(Station& s, int NPRED) {
  records::Io& io = s.io;
  if (s.IFIRST - s.NFIRST < 5) {
    io.list({" (REGRES): 5-YR PREDICTOR REMOVED: < 5 YRS ", "IN WHOLE REGRESSION PERIOD"});
    return false;
  }
  int NUM = 0;
  for (int IYEAR = s.NFIRST; IYEAR <= s.NFIRST + 4; ++IYEAR) {
    if (s.years.present(IYEAR)) ++NUM;
  }
  if (NUM < 3) {
    io.list({" (REGRES): 5-YR PREDICTOR REMOVED: < 5 YEARS", " IN PERIOD PRECEDING", s.NFIRST + 5,
             NUM});
    return false;
  }
  const float AVG = window_mean(s, s.NFIRST, 5);
  NUM = 0;
  for (int IYEAR = s.NFIRST; IYEAR <= s.NFIRST + 4; ++IYEAR) {
    if (s.years.present(IYEAR)) s.X(++NUM, NPRED) = AVG;
  }
  // A sliding count of the present years among IYEAR-4 .. IYEAR.
  int NOK = NUM;
  for (int IYEAR = s.NFIRST + 5; IYEAR <= s.ILAST; ++IYEAR) {
    if (s.years.present(IYEAR - 5)) --NOK;
    if (s.years.present(IYEAR)) ++NOK;
    if (NOK < 3) {
      io.list(
          {" (REGRES): 5-YR PREDICTOR REMOVED: < 5 ", "YEARS IN PERIOD PRECEDING", IYEAR + 1, NOK});
      return false;
    }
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

// ---------------------------------------------------------------------------
// Frequency predictors

// The argument of the cosine and sine: the product is formed in extended
// precision and stored in single precision, as the forecasts always were.
float argument(int IYEAR, int NFIRST, float phase, float FREQ) {
  constexpr float TWOPI = 6.2831855f;
  const long double t = static_cast<long double>(IYEAR - NFIRST) + phase;
  return static_cast<float>(t * TWOPI * FREQ);
}

// Cosine and sine of the stored argument in extended precision, stored in
// single precision.
//
// The extended-precision functions are slow (their argument reduction is
// a multi-word one), so each value is first taken in double precision,
// which is exact whenever it can be vouched for: the double function is
// within a few units in its last place of the true value, and the
// extended one within a few units in its own (a relative 2^-62); so both
// lie within a relative 2^-50 of the double value v. Rounding to single
// precision is monotonic: when v - 2^-50|v| and v + 2^-50|v| round to the
// same float, every value between them does, the extended function's
// among them. Otherwise (about one value in 2^25, and not-a-number) the
// extended function itself is taken.
float rounded_as_extended(double v, long double (*extended)(long double), float ARG) {
  const float f = static_cast<float>(v);
  const double margin = std::fabs(v) * 0x1p-50;
  if (static_cast<float>(v - margin) == f && static_cast<float>(v + margin) == f) return f;
  return static_cast<float>(extended(static_cast<long double>(ARG)));
}
float cosine(float ARG) {
  return rounded_as_extended(std::cos(static_cast<double>(ARG)), std::cos, ARG);
}
float sine(float ARG) {
  return rounded_as_extended(std::sin(static_cast<double>(ARG)), std::sin, ARG);
}

// Fills the cosine and sine columns of every frequency and their forecast-
// year rows of WORK; returns NOMISS, the present years among NFIRST ..
// IFIRST-2.
int frequency_predictors(Station& s, int MONTH, std::span<const float> FREQ, int NFREQ) {
  static const Layout T06("('FREQUENCY PREDICTORS - SIN(FREQ) + COS(FREQ)')");
  static const Layout T07("('CALL PHSPC FROM REGRES')");
  static const Layout T08("('IFREQ=',I5,'NFREQ=',I5,'NUM=',I5,'IFQ=',I5)");
  static const Layout T09("('USE YEAR AS INDEX FOR COSINE AND SINE')");
  static const Layout T10("('NON-FORECAST YEARS: NFIRST=',I5,' TO IFIRST-1=',I5)");
  static const Layout T11(
      "('IYEAR=',I5,'NUM=',I5,'IFQ=',I5,'FREQ(IFREQ)=',G11.4,'ARG=',G11.4,'X(NUM,IFQ)=',G11.4,"
      "'X(NUM,IFQ+1)=',G11.4)");
  static const Layout T12("('NOMISS=',I5)");
  static const Layout T13("('FORECAST YEARS: IFIRST=',I5,' TO NLAST=',I5)");
  // Beyond it the argument is held at the cap.
  constexpr float CAP = 2.998E22f;

  records::Io& io = s.io;
  io.write(s.LUNOUT, T06);
  io.write(s.LUNOUT, T07);
  float phase = 0.0f;
  PHSPC(io, s.LUNOUT, 2, 0, MONTH, MONTH, s.NFIRST, phase);

  float ARG = 0.0f;  // shown as 0.0 until the first argument of the call
  int NOMISS = 0;
  for (int IFREQ = 1; IFREQ <= NFREQ; ++IFREQ) {
    const float F = std::size_t(IFREQ - 1) < FREQ.size() ? FREQ[std::size_t(IFREQ - 1)] : 0.0f;
    int NUM = 0;
    const int IFQ = 2 * IFREQ;
    io.write(s.LUNOUT, T08, {IFREQ, NFREQ, 0, IFQ});
    io.write(s.LUNOUT, T09);
    io.write(s.LUNOUT, T10, {s.NFIRST, s.IFIRST - 1});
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
      io.write(s.LUNOUT, T11, {IYEAR, NUM, IFQ, F, ARG, c, sn});
    }
    NOMISS = NUM - 1;
    io.write(s.LUNOUT, T12, {NOMISS});
    io.list({"LOOPING THRU FORECAST YEARS"});
    io.write(s.LUNOUT, T13, {s.IFIRST, s.NLAST});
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

// ---------------------------------------------------------------------------
// Forecast origins

struct Forecasts {
  bool power_on;  // |EXPON| above 0.001: undo the transformation
  float power;    // 1/EXPON, stored once per call
  bool no_negatives;
};

// The NYWOLB forecasts from origin MLAST with the coefficients in WORK(.,1),
// one WOLBS record each.
void forecast_years(Station& s, int MLAST, int NPRED, const Forecasts& f) {
  static const Layout T21("('COMPUTE WOLBS, LOOP OVER WOLB YRS  MLAST+1=',I5,'MLAST+NYWOLB=',I5)");
  static const Layout T22("('IYEAR=',I5,'IFIRST=',I5,'IYR=',I5,'WORK(1,1)=',G11.4,'WOLB=',G11.4)");
  static const Layout T23("('LOOP OVER PREDICTORS: NPRED=',I5)");
  static const Layout T24(
      "('IPRED=',I5,'WORK(IPRED,1)=',G11.4,'WORK(IPRED,IYR)=',G11.4,'WOLB=',G11.4)");
  static const Layout WOLBS(records::result::WOLBS);

  records::Io& io = s.io;
  const float origin_value = s.OBSD[std::size_t(s.years.slot(MLAST))];
  io.write(s.LUNOUT, T21, {MLAST + 1, MLAST + s.NYWOLB});
  for (int IYEAR = MLAST + 1; IYEAR <= MLAST + s.NYWOLB; ++IYEAR) {
    const int IYR = IYEAR - s.IFIRST + 2;
    float WOLB = s.WORK(1, 1);
    io.write(s.LUNOUT, T22, {IYEAR, s.IFIRST, IYR, s.WORK(1, 1), WOLB});
    io.write(s.LUNOUT, T23, {NPRED});
    for (int IPRED = 2; IPRED <= NPRED; ++IPRED) {
      const float b = s.WORK(IPRED, 1);
      const float v = s.WORK(IPRED, IYR);
      WOLB = static_cast<float>(static_cast<long double>(WOLB) + static_cast<long double>(v) * b);
      io.write(s.LUNOUT, T24, {IPRED, b, v, WOLB});
    }
    if (f.power_on) WOLB = io.power(WOLB, f.power);
    if (f.no_negatives && WOLB < 0.0f) WOLB = 0.0f;
    io.write(s.LUNOUT, WOLBS,
             {IYEAR, IYEAR - MLAST, origin_value, WOLB, s.OBSD[std::size_t(s.years.slot(IYEAR))]});
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void INITR(std::span<float> A, int N, float V) {
  const std::size_t n = N > 0 ? std::min(std::size_t(N), A.size()) : 0;
  std::fill_n(A.begin(), n, V);
}

float REFSER(int year) {
  const int y = std::clamp(year, kRefFirst, kRefLast);
  return kReferenceSeries[std::size_t(y - kRefFirst)];
}

void REGRES(records::Io& io, std::span<float> DATA, std::span<const float> OBSD,
            std::span<const Flag> MASK, int MAXDAT, int NFIRST, int IFIRST, int ILAST, int NYWOLB,
            int IVAR, int MONTH, int I343, float EXPON, int LUNOUT, std::span<const float> FREQ,
            int NFREQ, int NTREND, std::vector<float>& X, std::vector<float>& SD,
            std::vector<float>& WORK) {
  records::Io::Routine scope(io, "REGRES");
  static const Layout T01("('REGRES SUBROUTINE CALLED')");
  static const Layout T02(
      "(' REGRES: IFIRST=',I5,'ILAST=',I5,'NYWOLB=',I5,'NTREND=',I5,'NFIRST=',I5,'NLAST=',I5,"
      "'NDATA=',I5,'NPRED=',I5,'IYF=',I5)");
  static const Layout T03("('TRANSFORM DATA - CALL TRNSFR FROM REGRES')");
  static const Layout FREQS(records::result::FREQS);
  static const Layout T04("('SET UP [X] ARRAY - CALL TRNSFR FROM REGRES')");
  static const Layout T05("('(NPRED+1)=',I5,'X(1,NPRED+1)=',G11.4,'NUM=',I5)");
  static const Layout T14("('LOOP OVR WOLB YEARS: IFIRST-1=',I5,' TO ILAST-1=',I5)");
  static const Layout T15("('MLAST=',I5,'NFIRST=',I5,'MDATA=',I5,'NOMISS=',I5)");
  static const Layout T16("('CALCULATE MEANS AND STANDARD DEVIATIONS OF X ARRAY  ','NPRED+1=',I5)");
  static const Layout T17("('IPRED=',I5,'X(1,IPRED)=',G11.4,'AVG=',G11.4,'SD(IPRED)=',G11.4)");
  static const Layout T18(
      "('PERFORM REGRESSION: X(1,NPRED+1)=',G11.4,'NOMISS=',I5,'NPRED=',I5,'MAXDAT=',I5)");
  static const Layout T19(
      "('CALL STATS FROM REGRES  NFIRST=',I5,'MLAST=',I5,'IYF=',I5,'WORK(1,IYF)=',G11.4)");
  static const Layout T20("('WRITE OUT REGRESSION STATS')");
  static const Layout REGRE(records::result::REGRE);
  static const Layout COEFS(records::result::COEFS);

  io.write(LUNOUT, T01);
  const int NLAST = ILAST + NYWOLB - 1;
  const int NDATA = NLAST - NFIRST + 1;
  int NPRED = 2 * NFREQ + 1 + NTREND;
  const int NPRED0 = NPRED;
  const int IYF = NLAST - IFIRST + 3;
  io.write(LUNOUT, T02, {IFIRST, ILAST, NYWOLB, NTREND, NFIRST, NLAST, NDATA, NPRED, IYF});

  if (NDATA > MAXDAT) {
    io.list({" ***** ERROR *****  (REGRES): NUMBER OF DATA", "VALUES > MAXIMUM ARRAY LIMIT (",
             NDATA, ":", MAXDAT, ")"});
    io.stop();
  }

  // The areas. WORK keeps NPRED0 rows (a negative NTREND, which no stage
  // fills, still leaves room for the frequency rows); it only ever grows, so
  // what an earlier station left in it stays where it was.
  const int rows = std::max({NPRED0, 2 * NFREQ + 1, 1});
  const int columns = rows + 1;
  const int maxdat = std::max(MAXDAT, 0);
  X.assign(std::size_t(maxdat) * std::size_t(columns), 0.0f);
  SD.assign(std::size_t(columns), 0.0f);
  const std::size_t stats_at = std::size_t(rows) * std::size_t(std::max(IYF - 1, 1));
  const std::size_t work_needed = stats_at + std::size_t(std::max(NDATA, 5));
  if (WORK.size() < work_needed) WORK.resize(work_needed, 0.0f);

  Station s{io,
            LUNOUT,
            DATA,
            OBSD,
            MASK,
            Years{NFIRST, 0, MASK},
            MAXDAT,
            NFIRST,
            IFIRST,
            ILAST,
            NYWOLB,
            NLAST,
            NDATA,
            IYF,
            ColumnMajor(X, maxdat),
            ColumnMajor(WORK, rows)};
  s.years.slots =
      int(std::min({std::size_t(std::max(NDATA, 0)), MASK.size(), DATA.size(), OBSD.size()}));

  io.write(LUNOUT, T03);
  int NUM = 0;
  TRNSFR(io, LUNOUT, DATA, MASK, NDATA, false, EXPON, DATA, NUM);

  {
    std::vector<Value> freqs;
    freqs.reserve(std::size_t(std::max(NFREQ, 0)));
    for (int k = 0; k < NFREQ; ++k) {
      freqs.emplace_back(std::size_t(k) < FREQ.size() ? FREQ[std::size_t(k)] : 0.0f);
    }
    io.write(LUNOUT, FREQS, freqs);
  }

  INITR(X, NDATA, 1.0f);

  bool dropped = false;
  if (NTREND == 3) {
    reference_predictors(s, NPRED);
  } else if (NTREND == 1 && !five_year_predictor(s, NPRED)) {
    dropped = true;
    --NPRED;
  }

  // The predictand column; an NTREND so negative that it would lie before
  // the intercept is kept inside the matrix.
  const int IPC = std::max(NPRED + 1, 1);
  if (!dropped) io.write(LUNOUT, T04);
  TRNSFR(io, LUNOUT, DATA, MASK, NDATA, true, 0.0f, s.X.from(1, IPC), NUM);
  io.write(LUNOUT, T05, {NPRED + 1, NUM > 0 ? s.X(1, IPC) : 0.0f, NUM});

  int NOMISS = frequency_predictors(s, MONTH, FREQ, NFREQ);

  // Forecast origins.
  io.write(LUNOUT, T14, {IFIRST - 1, ILAST - 1});
  const int p = std::max(NPRED, 0);
  const int periodic = std::min(2 * NFREQ + 1, p);
  fit::RegressionFit fit(p);
  const std::size_t np = std::size_t(p);
  std::vector<double> row(np + 1), coef(np);
  std::vector<unsigned char> kept(np), reported(np, 0);
  std::vector<float> column_avg(np);
  std::vector<Value> coefs;
  coefs.reserve(np);
  const Forecasts forecasts{std::fabs(EXPON) > 0.001f, 1.0f / EXPON, IVAR == 2};
  // Each origin's statistics copy and sort the series up to it: one more
  // year than the origin before, so each starts from the one before.
  StatsMemo stats_memo;
  // X does not change from origin to origin; only the rows in use grow.
  // Its columns 2 .. NPRED+1 are also laid out row by row for their
  // statistics, whose columns then load side by side.
  ColumnSums column_sums;
  std::vector<float> by_rows(std::size_t(maxdat) * np);
  for (int r = 1; r <= maxdat; ++r) {
    for (int c = 0; c < NPRED; ++c) {
      by_rows[std::size_t(r - 1) * np + std::size_t(c)] = s.X(r, c + 2);
    }
  }

  for (int MLAST = IFIRST - 1; MLAST <= ILAST - 1; ++MLAST) {
    const int MDATA = MLAST - NFIRST + 1;
    if (!s.years.present(MLAST)) {
      io.list({" (REGRES): NO 1 YR FORECAST MADE FOR", ILAST, "; DATA FOR ", MLAST, " IS MISSING"});
      continue;
    }
    ++NOMISS;
    io.write(LUNOUT, T15, {MLAST, NFIRST, MDATA, NOMISS});
    io.write(LUNOUT, T16, {NPRED + 1});
    io.list({"WRITING X ARRAY"});
    io.list({"NDATA=", NDATA, "  2*NFREQ+1=", 2 * NFREQ + 1});

    // Column statistics of columns 2 .. NPRED+1. With two rows or more they
    // are worked out for all columns at once (the same sums as GETMN and
    // GETSD, side by side); with fewer, GETMN and GETSD stop the run at the
    // first column, as they always did.
    float AVG = 0.0f;
    const int ncols = NPRED;  // columns 2 .. NPRED+1
    if (NOMISS >= 2 && ncols > 0) {
      row_major_means_and_sds(by_rows, std::size_t(ncols), ncols, NOMISS, column_avg,
                              std::span<float>(SD).subspan(1, std::size_t(ncols)), column_sums);
      for (int IPRED = 2; IPRED <= NPRED + 1; ++IPRED) {
        AVG = column_avg[std::size_t(IPRED - 2)];
        io.write(LUNOUT, T17, {IPRED, s.X(1, IPRED), AVG, SD[std::size_t(IPRED - 1)]});
      }
    } else {
      for (int IPRED = 2; IPRED <= NPRED + 1; ++IPRED) {
        const std::span<const float> column = s.X.from(1, IPRED);
        GETMN(io, column, MASK, NOMISS, false, AVG);
        GETSD(io, column, MASK, NOMISS, false, AVG, SD[std::size_t(IPRED - 1)]);
        io.write(LUNOUT, T17, {IPRED, s.X(1, IPRED), AVG, SD[std::size_t(IPRED - 1)]});
      }
    }
    io.write(LUNOUT, T18, {s.X(1, IPC), NOMISS, NPRED, MAXDAT});

    // The fit over the rows in use: the factor takes the rows added since
    // the last present origin.
    for (int r = fit.rows() + 1; r <= std::min(NOMISS, maxdat); ++r) {
      for (int c = 1; c <= p; ++c) row[std::size_t(c - 1)] = s.X(r, c);
      row[std::size_t(p)] = s.X(r, IPC);
      fit.add_row(row);
    }
    fit.solve(periodic, coef, kept);
    for (int K = 1; K <= p; ++K) s.WORK(K, 1) = static_cast<float>(coef[std::size_t(K - 1)]);
    for (int K = 1; K <= p; ++K) {
      if (kept[std::size_t(K - 1)] || reported[std::size_t(K - 1)]) continue;
      reported[std::size_t(K - 1)] = 1;
      io.list(
          {" (REGRES): PREDICTOR", K, " SET ASIDE AT ORIGIN", MLAST, ": COLLINEAR OR NEGLIGIBLE"});
    }

    io.write(LUNOUT, T19, {NFIRST, MLAST, IYF, s.WORK(1, IYF)});
    const std::span<float> stats = s.WORK.from(1, IYF);
    STATS(io, OBSD, MASK, true, NFIRST, MLAST, I343, LUNOUT, NUM, stats, stats_memo);
    if (NUM != NOMISS) {
      io.list({" ***** ERROR ***** (REGRES): NUMBER OF ",
               "NON-MISSING DATA VALUES NOT EQUAL: ", NUM, NOMISS});
      io.stop();
    }

    io.write(LUNOUT, T20);
    const float SDP = SD[std::size_t(IPC - 1)];
    io.write(LUNOUT, REGRE,
             {NFIRST, MLAST, NUM, AVG, SDP, 0.0f, 0.0f, stats[0], stats[1], stats[2], stats[3],
              stats[4]});
    coefs.clear();
    for (int IPRED = 2; IPRED <= NPRED; ++IPRED) {
      // A predictand without spread gives infinite or undefined values here,
      // which the record shows as such.
      const long double b = s.WORK(IPRED, 1);
      coefs.emplace_back(static_cast<float>(b * SD[std::size_t(IPRED - 1)] / SDP));
    }
    io.write(LUNOUT, COEFS, coefs);

    forecast_years(s, MLAST, NPRED, forecasts);
  }
}

}  // namespace wolb2
