/*
 * Turns one station's forecast records into cases with reference forecasts and class
 * probabilities. A first pass over the records collects the observed values by year and the
 * squared errors by lead; a second pass builds each case from them, looking back no further than
 * its origin. Enough earlier errors give Student t probabilities around the forecast, otherwise
 * the climatological ones apply. Values that are not known stay NaN throughout, and the cases keep
 * the order of the records.
 */
#include "tools/cases.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <map>

namespace wolb2::tools {

int category(double value, double lower, double upper) {
  // Comparisons with NaN are false, so without this test an unknown value would fall through to
  // NORMAL.
  if (std::isnan(value) || std::isnan(lower) || std::isnan(upper)) return NO_CLASS;
  if (value < lower) return BELOW;
  if (value > upper) return ABOVE;
  return NORMAL;
}

std::string_view category_name(int category) {
  switch (category) {
    case BELOW:
      return "below";
    case NORMAL:
      return "normal";
    case ABOVE:
      return "above";
  }
  return "";
}

Probabilities climatological_probabilities(bool thirty_forty) {
  if (thirty_forty) return {0.3, 0.4, 0.3};
  return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
}

Probabilities t_probabilities(double forecast, double spread, int k, double lower, double upper) {
  const boost::math::students_t_distribution<double> t(k);
  Probabilities p;
  // Needs spread > 0 and k > 0, which station_cases ensures. The normal class takes the remainder,
  // so the three add up to 1.
  p.below = boost::math::cdf(t, (lower - forecast) / spread);
  p.above = 1.0 - boost::math::cdf(t, (upper - forecast) / spread);
  p.normal = 1.0 - p.below - p.above;
  return p;
}

namespace {

// The observed values the station's WOLBS records show, by year: at an
// origin and in a forecast year.
std::map<int, double> observed_by_year(const std::vector<ForecastRecord>& records) {
  std::map<int, double> seen;
  for (const ForecastRecord& r : records) {
    // emplace keeps the first value seen for a year; later records for that year change nothing.
    if (!std::isnan(r.observed_at_origin)) seen.emplace(r.origin, r.observed_at_origin);
    if (!std::isnan(r.observed)) seen.emplace(r.year, r.observed);
  }
  return seen;
}

// The mean of the known values of years origin - K + 1 .. origin, when at
// least half of those years are known.
double ocn(const std::map<int, double>& observed, int origin, int years) {
  double sum = 0;
  int known = 0;
  // For origin 1990 and 10 years this sums 1981 to 1990. Five known years are enough; four give
  // NaN.
  for (auto it = observed.lower_bound(origin - years + 1);
       it != observed.end() && it->first <= origin; ++it)
    sum += it->second, ++known;
  if (known == 0 || 2 * known < years) return NaN;
  return sum / known;
}

// The squared errors of one lead by year, with their running sums, for the
// spread known at each origin.
struct ErrorHistory {
  std::vector<int> years;
  // One element longer than years and starting with 0, so up_to has a valid index even when no
  // error is early enough.
  std::vector<double> sums;  // sums[i]: sum of the first i squared errors
  // Count and sum of the squared errors whose year is at most `year`.
  std::pair<int, double> up_to(int year) const {
    const auto n = std::upper_bound(years.begin(), years.end(), year) - years.begin();
    return {static_cast<int>(n), sums[static_cast<std::size_t>(n)]};
  }
};

std::map<int, ErrorHistory> error_histories(const std::vector<ForecastRecord>& records) {
  std::map<int, std::vector<std::pair<int, double>>> errors;
  for (const ForecastRecord& r : records)
    if (!std::isnan(r.forecast) && !std::isnan(r.observed))
      errors[r.lead].emplace_back(r.year, (r.forecast - r.observed) * (r.forecast - r.observed));
  std::map<int, ErrorHistory> out;
  for (auto& [lead, list] : errors) {
    std::sort(list.begin(), list.end());
    ErrorHistory& h = out[lead];
    h.sums.push_back(0.0);
    for (const auto& [year, sq] : list) {
      h.years.push_back(year);
      h.sums.push_back(h.sums.back() + sq);
    }
  }
  return out;
}

}  // namespace

std::vector<Case> station_cases(const std::vector<ForecastRecord>& records,
                                const CaseRules& rules) {
  const std::map<int, double> observed = observed_by_year(records);
  const std::map<int, ErrorHistory> histories = error_histories(records);
  const Probabilities q = climatological_probabilities(rules.thirty_forty);
  std::vector<Case> cases;
  cases.reserve(records.size());
  for (const ForecastRecord& r : records) {
    Case c;
    static_cast<ForecastRecord&>(c) = r;
    c.persistence = r.observed_at_origin;
    c.thirty_forty = rules.thirty_forty;
    c.ocn = ocn(observed, r.origin, rules.ocn_years);
    c.uses_later_observations = r.lead >= 2 && r.five_year_mean;
    c.forecast_class = category(r.forecast, r.lower, r.upper);
    c.observed_class = category(r.observed, r.lower, r.upper);
    const auto h = histories.find(r.lead);
    if (h != histories.end()) {
      const auto [k, sum] = h->second.up_to(r.origin);
      c.spread_cases = k;
      // The root mean square error about zero. No mean is estimated, so the t distribution keeps
      // all k degrees of freedom.
      if (k >= MIN_SPREAD_CASES) c.spread = std::sqrt(sum / k);
    }
    if (!std::isnan(r.forecast) && !std::isnan(r.lower) && !std::isnan(r.upper)) {
      // Written as a negation so that a NaN spread counts as climatological too, as does 0, which
      // would divide by zero.
      c.climatological = !(c.spread > 0);
      c.p = c.climatological
                ? q
                : t_probabilities(r.forecast, c.spread, c.spread_cases, r.lower, r.upper);
    }
    cases.push_back(c);
  }
  return cases;
}

}  // namespace wolb2::tools
