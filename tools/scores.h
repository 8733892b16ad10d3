// The scores of a set of hindcasts: the deterministic ones against every
// reference forecast, and the probabilistic ones of the three classes.
// Every score takes multiplicities of the cases, so that the bootstrap
// scores a resample without copying it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/cases.h"

namespace wolb2::tools {

// What the scores keep of a verified case (forecast and observed value
// present): 64 bytes, so that a network's cases stay small.
struct ScoredCase {
  double error = NaN;              // forecast - observed
  double forecast_anomaly = NaN;   // forecast - climatology, for the correlations
  double climatology_error = NaN;  // reference minus observed, NaN where the
  double persistence_error = NaN;  //   reference is not defined
  double ocn_error = NaN;
  double p_below = NaN, p_above = NaN;  // NaN unless the case is probabilistic
  std::int16_t year = 0;
  std::int8_t forecast_class = NO_CLASS, observed_class = NO_CLASS;
  bool thirty_forty = false;  // its climatological probabilities are 0.3, 0.4, 0.3
  bool uses_later_observations = false;

  bool probabilistic() const { return p_below == p_below; }
};

ScoredCase scored(const Case& c);

// The scores; a score that the cases do not define is NaN.
struct Skill {
  long cases = 0;                // verified cases
  long probabilistic_cases = 0;  // of those, with probabilities not climatological
  double bias = NaN, mae = NaN, rmse = NaN;
  // Correlations of the forecast and observed anomalies from the mean up
  // to the origin (Pearson, and Spearman of their ranks).
  double anomaly_correlation = NaN, spearman = NaN;
  double rmse_climatology = NaN, rmsss = NaN;  // rmsss = 1 - rmse / rmse_climatology
  double msss_climatology = NaN, msss_persistence = NaN, msss_ocn = NaN;
  double hss = NaN;  // Heidke skill score against the climatological hit rate
  double rpss = NaN, bss_below = NaN, bss_above = NaN;
  double roc_below = NaN, roc_above = NaN;
  bool uses_later_observations = false;  // any case does
};

// The scores that the bootstrap gives intervals for, by name.
enum class Score {
  rmsss,
  anomaly_correlation,
  msss_climatology,
  msss_persistence,
  msss_ocn,
  hss,
  rpss,
  roc_below,
  roc_above
};
inline constexpr int SCORE_COUNT = 9;
double value_of(const Skill& skill, Score score);

// Multiplicities of the cases: empty means every case once.
using Weights = std::span<const std::uint32_t>;

// A set of verified cases, with the probabilistic ones ordered by their
// probability of each event once, so that every resample's ROC area takes
// one pass.
class CaseSet {
 public:
  explicit CaseSet(std::vector<ScoredCase> cases);
  const std::vector<ScoredCase>& cases() const { return cases_; }
  // Every score but Spearman's, which is left NaN unless `weights` is
  // empty.
  Skill skill(Weights weights = {}) const;
  // The scores with intervals (Score), weighted: the bootstrap's fast path,
  // from sums of terms worked out once per case. Equal to value_of(skill(
  // weights), score) but for rounding.
  std::array<double, SCORE_COUNT> interval_scores(Weights weights) const;

 private:
  double roc_area(const std::vector<std::uint32_t>& order, int event, Weights weights) const;
  // The terms of the weighted sums of interval_scores, one array per term.
  enum Term {
    e2,
    clim2,
    fa,
    oa,
    fa2,
    oa2,
    fao,
    pers_e2,
    pers2,
    ocn_e2,
    ocn2,
    classed,
    hit,
    expected,
    probabilistic,
    rps,
    rps_q,
    TERMS
  };
  std::vector<ScoredCase> cases_;
  std::vector<std::uint32_t> by_p_below_, by_p_above_;
  std::array<std::vector<double>, TERMS> terms_;
  bool all_climatology_ = true;
};

// Spearman's rank correlation of two samples (average ranks for ties).
double spearman(std::span<const double> x, std::span<const double> y);

// Reliability of the forecast probability of an event (BELOW or ABOVE):
// ten bins [0, 0.1), [0.1, 0.2), ..., [0.9, 1], each with its count, mean
// forecast probability and observed frequency (NaN when empty).
struct ReliabilityBin {
  long cases = 0;
  double mean_probability = NaN, observed_frequency = NaN;
};
inline constexpr int RELIABILITY_BINS = 10;
std::array<ReliabilityBin, RELIABILITY_BINS> reliability(std::span<const ScoredCase> cases,
                                                         int event);

// The ROC curve of an event: hit rate and false-alarm rate when the event
// is forecast at a probability of at least 0.1, 0.2, ..., 0.9.
struct RocPoint {
  double threshold = 0, hit_rate = NaN, false_alarm_rate = NaN;
};
inline constexpr int ROC_THRESHOLDS = 9;
std::array<RocPoint, ROC_THRESHOLDS> roc_curve(std::span<const ScoredCase> cases, int event);

}  // namespace wolb2::tools
