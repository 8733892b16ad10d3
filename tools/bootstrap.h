// 95% confidence intervals of the scores by bootstrap: the cases drawn
// again with replacement, 1000 times, from a fixed seed so that a rerun
// gives the same intervals.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tools/scores.h"

namespace wolb2::tools {

inline constexpr int RESAMPLES = 1000;
// A score's interval is given only when at least this many resamples
// define it: an interval from fewer would pretend to a certainty that the
// cases do not have (a ROC area of a station with hardly any events).
inline constexpr int MIN_DEFINED_RESAMPLES = 950;

struct Interval {
  double lo = NaN, hi = NaN;
};
using Intervals = std::array<Interval, SCORE_COUNT>;  // by Score

inline const Interval& interval_of(const Intervals& intervals, Score score) {
  return intervals[static_cast<int>(score)];
}

// What is drawn: single cases (a station), or target years with every
// case of the year (a network, whose stations see the same weather).
enum class Resampling { cases, years };

// A seed for the resamples of one scope (a station and lead, or the
// network at a lead), the same on every run and every machine.
std::uint64_t scope_seed(std::string_view scope);

// The resamples are drawn in this many chunks, each from its own seed, so
// that the chunks can run on several threads with the same result.
inline constexpr int RESAMPLE_CHUNKS = 10;

// The 2.5% and 97.5% points of the scores of RESAMPLES resamples, the
// chunks spread over `threads` threads. A score undefined for the whole
// set gets no interval.
Intervals bootstrap(const CaseSet& set, Resampling resampling, std::uint64_t seed, int threads = 1);

// The 2.5% and 97.5% points of `values` (linear between order statistics,
// the sample quantile of type 7).
Interval percentile_interval(std::vector<double> values);

}  // namespace wolb2::tools
