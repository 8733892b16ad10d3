// The cases of a hindcast verification: every forecast of a station with
// what was known at its origin (the mean and class limits up to the
// origin, the observed values up to it), its class probabilities from the
// spread of the earlier errors, and the reference forecasts it is judged
// against.
#pragma once

#include <limits>
#include <string_view>
#include <vector>

namespace wolb2::tools {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The three classes of a value against the class limits up to its origin.
inline constexpr int BELOW = 0, NORMAL = 1, ABOVE = 2, NO_CLASS = -1;

// Class of a value: below the lower limit, above the upper limit, normal
// between them (limits included); NO_CLASS when the value or a limit is
// not known.
int category(double value, double lower, double upper);
// "below", "normal", "above", or empty for NO_CLASS.
std::string_view category_name(int category);

struct Probabilities {
  double below = NaN, normal = NaN, above = NaN;
  double of(int category) const {
    return category == BELOW ? below : category == ABOVE ? above : normal;
  }
};

// The climatological probabilities of the classes: equal thirds, or
// 0.3, 0.4, 0.3 when the run's class limits are the 0.3 and 0.7 points
// (I343 other than 0).
Probabilities climatological_probabilities(bool thirty_forty);

// The probabilities of the classes for a forecast whose error has the
// spread `spread` estimated from `k` errors: Student t with k degrees of
// freedom, centred on the forecast.
Probabilities t_probabilities(double forecast, double spread, int k, double lower, double upper);

// Fewest earlier errors from which the spread of a forecast is estimated;
// with fewer the forecast gets the climatological probabilities.
inline constexpr int MIN_SPREAD_CASES = 10;
// Years of the optimal climate normal (OCN) unless --ocn says otherwise.
inline constexpr int DEFAULT_OCN_YEARS = 10;

// A WOLBS record with what the REGRE and COEFS records of its origin say.
// A value the file does not show (missing marker, overflow, not a
// number) is NaN.
struct ForecastRecord {
  int origin = 0, year = 0, lead = 0;
  double forecast = NaN, observed = NaN, observed_at_origin = NaN;
  double climatology = NaN, lower = NaN, upper = NaN;  // up to the origin
  bool five_year_mean = false;  // the origin's fit has the five-year-mean predictor
};

struct Case : ForecastRecord {
  double persistence = NaN;  // the observed value at the origin
  double ocn = NaN;          // mean of the observed values of the last K years to the origin
  double spread = NaN;       // from spread_cases earlier errors; NaN for fewer than 10
  int spread_cases = 0;
  Probabilities p;              // NaN without a forecast or class limits
  bool climatological = false;  // p is the climatological one: too few errors, or none
  bool thirty_forty = false;    // the climatological probabilities are 0.3, 0.4, 0.3
  int forecast_class = NO_CLASS, observed_class = NO_CLASS;
  // Lead 2 or more with the five-year-mean predictor: the hindcast's
  // predictor averages years after the origin, which a real outlook does
  // not know, so its score is optimistic.
  bool uses_later_observations = false;

  bool verified() const { return forecast == forecast && observed == observed; }
  bool probabilistic() const {
    return verified() && !climatological && p.below == p.below && observed_class != NO_CLASS;
  }
};

struct CaseRules {
  bool thirty_forty = false;          // I343 other than 0
  int ocn_years = DEFAULT_OCN_YEARS;  // K
};

// The cases of one station from its WOLBS records (in file order). The
// spread of a forecast from origin m at lead L comes from the errors at
// the same lead whose year is at most m: known when the forecast is made.
std::vector<Case> station_cases(const std::vector<ForecastRecord>& records, const CaseRules& rules);

}  // namespace wolb2::tools
