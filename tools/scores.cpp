/*
 * Reduces verified cases to errors and anomalies, then sums those into skill scores under one
 * weight per case. CaseSet's constructor does the work that does not depend on the weights: it
 * sorts the probabilistic cases and tabulates the terms. Two separate routes then lead to the
 * scores. skill goes back to the cases, interval_scores adds up the tabulated terms, and both
 * share roc_area, so a formula changed in one route has to be changed in the other. NaN marks both
 * a missing reference and an undefined score. reliability and roc_curve take unweighted cases and
 * use none of CaseSet's state.
 */
#include "tools/scores.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace wolb2::tools {

ScoredCase scored(const Case& c) {
  ScoredCase s;
  s.error = c.forecast - c.observed;
  s.forecast_anomaly = c.forecast - c.climatology;
  s.climatology_error = c.climatology - c.observed;
  s.persistence_error = c.persistence - c.observed;
  s.ocn_error = c.ocn - c.observed;
  // Left at NaN otherwise, which is what ScoredCase::probabilistic tests: NaN is not equal to
  // itself.
  if (c.probabilistic()) s.p_below = c.p.below, s.p_above = c.p.above;
  // The narrow types hold the struct at 64 bytes: seven doubles take 56, the year and the four
  // one-byte members 6, padding the rest.
  s.year = static_cast<std::int16_t>(c.year);
  s.forecast_class = static_cast<std::int8_t>(c.forecast_class);
  s.observed_class = static_cast<std::int8_t>(c.observed_class);
  s.thirty_forty = c.thirty_forty;
  s.uses_later_observations = c.uses_later_observations;
  return s;
}

double value_of(const Skill& s, Score score) {
  switch (score) {
    case Score::rmsss:
      return s.rmsss;
    case Score::anomaly_correlation:
      return s.anomaly_correlation;
    case Score::msss_climatology:
      return s.msss_climatology;
    case Score::msss_persistence:
      return s.msss_persistence;
    case Score::msss_ocn:
      return s.msss_ocn;
    case Score::hss:
      return s.hss;
    case Score::rpss:
      return s.rpss;
    case Score::roc_below:
      return s.roc_below;
    case Score::roc_above:
      return s.roc_above;
  }
  // Reached only by a value that is none of the enumerators.
  return NaN;
}

namespace {

// 1 - sum (f - o)^2 / sum (r - o)^2 over the cases where the reference r
// is defined.
struct MeanSquareSkill {
  double forecast = 0, reference = 0;
  void add(double w, double error, double reference_error) {
    // Leaves the case out of both sums, so that the forecast and the reference are compared over
    // the same cases.
    if (std::isnan(reference_error)) return;
    forecast += w * error * error;
    reference += w * reference_error * reference_error;
  }
  // The test also covers no cases at all and a reference without error, where the ratio has no
  // value. Forecast errors 1 and 1 against reference errors 2 and 0 give 1 - 2/4 = 0.5.
  double score() const { return reference > 0 ? 1.0 - forecast / reference : NaN; }
};

double observed(const ScoredCase& c, int event) { return c.observed_class == event ? 1.0 : 0.0; }

// Forecast probability of the case's event (BELOW or ABOVE).
double probability(const ScoredCase& c, int event) {
  return event == BELOW ? c.p_below : c.p_above;
}

}  // namespace

// The two orders and the terms refer to cases by their index in cases_, so cases_ must not be
// reordered or changed after this. Cases without probabilities stay out of the orders, as a NaN
// key would break the strict ordering the sort relies on.
CaseSet::CaseSet(std::vector<ScoredCase> cases) : cases_(std::move(cases)) {
  for (std::uint32_t i = 0; i < cases_.size(); ++i)
    if (cases_[i].probabilistic()) by_p_below_.push_back(i);
  by_p_above_ = by_p_below_;
  std::stable_sort(by_p_below_.begin(), by_p_below_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cases_[a].p_below < cases_[b].p_below;
  });
  std::stable_sort(by_p_above_.begin(), by_p_above_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return cases_[a].p_above < cases_[b].p_above;
  });
  for (auto& t : terms_) t.resize(cases_.size());
  // One NaN would turn a whole sum into NaN, so an unknown anomaly enters as 0. That does not
  // exclude the case, which is why interval_scores consults all_climatology_ before it uses these
  // sums.
  const auto known = [](double x) { return std::isnan(x) ? 0.0 : x; };
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const ScoredCase& c = cases_[i];
    if (std::isnan(c.climatology_error)) all_climatology_ = false;
    // The negated climatology error is observed minus climatology, the observed anomaly.
    const double fa_ = known(c.forecast_anomaly), oa_ = known(-c.climatology_error);
    terms_[e2][i] = c.error * c.error;
    terms_[clim2][i] = oa_ * oa_;
    terms_[fa][i] = fa_, terms_[oa][i] = oa_;
    terms_[fa2][i] = fa_ * fa_, terms_[oa2][i] = oa_ * oa_, terms_[fao][i] = fa_ * oa_;
    // Where a reference is unknown, the forecast's own squared error is zeroed along with it. Both
    // sums of the ratio then run over the same cases, as in MeanSquareSkill.
    const bool pers_known = !std::isnan(c.persistence_error), ocn_known = !std::isnan(c.ocn_error);
    terms_[pers_e2][i] = pers_known ? c.error * c.error : 0.0;
    terms_[pers2][i] = pers_known ? c.persistence_error * c.persistence_error : 0.0;
    terms_[ocn_e2][i] = ocn_known ? c.error * c.error : 0.0;
    terms_[ocn2][i] = ocn_known ? c.ocn_error * c.ocn_error : 0.0;
    const Probabilities q = climatological_probabilities(c.thirty_forty);
    if (c.forecast_class != NO_CLASS && c.observed_class != NO_CLASS) {
      terms_[classed][i] = 1;
      terms_[hit][i] = c.forecast_class == c.observed_class ? 1 : 0;
      // The chance of a hit when forecast and observation are drawn independently with the
      // climatological probabilities: 0.09 + 0.16 + 0.09 = 0.34 for 0.3, 0.4, 0.3.
      terms_[expected][i] = q.below * q.below + q.normal * q.normal + q.above * q.above;
    }
    if (c.probabilistic()) {
      // Cumulative over the ordered classes: the suffix 1 is below, 12 is below or normal, which
      // is whatever is not above.
      const double o1 = observed(c, BELOW), o12 = 1.0 - observed(c, ABOVE);
      const double p1 = c.p_below, p12 = 1.0 - c.p_above;
      const double q1 = q.below, q12 = q.below + q.normal;
      terms_[probabilistic][i] = 1;
      // With p_below 0.2, p_above 0.5 and above observed, the forecast scores (0.04 + 0.25) / 2 =
      // 0.145. Climatology at 0.3, 0.4, 0.3 scores (0.09 + 0.49) / 2 = 0.29, so this case alone
      // gives a skill of 0.5.
      terms_[rps][i] = ((p1 - o1) * (p1 - o1) + (p12 - o12) * (p12 - o12)) / 2;
      terms_[rps_q][i] = ((q1 - o1) * (q1 - o1) + (q12 - o12) * (q12 - o12)) / 2;
    }
  }
}

// Needs one weight per case, since weights is indexed directly here.
std::array<double, SCORE_COUNT> CaseSet::interval_scores(Weights weights) const {
  std::array<double, TERMS> sum{};
  double n = 0;
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const double w = weights[i];
    if (w == 0) continue;
    n += w;
    for (int t = 0; t < TERMS; ++t) sum[t] += w * terms_[t][i];
  }
  std::array<double, SCORE_COUNT> out;
  out.fill(NaN);
  // The enumerator's value is the slot, so SCORE_COUNT has to grow with Score.
  const auto at = [&](Score s) -> double& { return out[static_cast<int>(s)]; };
  if (n == 0) return out;
  if (all_climatology_) {
    // Sums of squared deviations from the weighted mean, without a second pass: anomalies 1 and 3
    // give 10 - 4 * 4 / 2 = 2, the same as (-1)^2 + 1^2.
    const double m2_f = sum[fa2] - sum[fa] * sum[fa] / n, m2_o = sum[oa2] - sum[oa] * sum[oa] / n;
    const double c_fo = sum[fao] - sum[fa] * sum[oa] / n;
    // A constant series has no spread to correlate, and rounding in the differences above can even
    // leave it slightly negative.
    if (n >= 2 && m2_f > 0 && m2_o > 0)
      at(Score::anomaly_correlation) = c_fo / std::sqrt(m2_f * m2_o);
    if (sum[clim2] > 0) {
      // Both sums cover the same total weight, so n cancels from the ratio of the means.
      at(Score::rmsss) = 1.0 - std::sqrt(sum[e2] / sum[clim2]);
      at(Score::msss_climatology) = 1.0 - sum[e2] / sum[clim2];
    }
  } else {
    // The mean is not known for every case: its skill score over those
    // where it is.
    double f = 0, r = 0;
    // terms_[e2] holds the forecast error even where the climatology is unknown, so the cases have
    // to be tested again here.
    for (std::size_t i = 0; i < cases_.size(); ++i)
      if (weights[i] != 0 && !std::isnan(cases_[i].climatology_error))
        f += weights[i] * terms_[e2][i], r += weights[i] * terms_[clim2][i];
    if (r > 0) at(Score::msss_climatology) = 1.0 - f / r;
  }
  if (sum[pers2] > 0) at(Score::msss_persistence) = 1.0 - sum[pers_e2] / sum[pers2];
  if (sum[ocn2] > 0) at(Score::msss_ocn) = 1.0 - sum[ocn_e2] / sum[ocn2];
  // Ten cases with 0.34 expected hits each and 5 actual hits give (5 - 3.4) / (10 - 3.4), about
  // 0.24.
  if (sum[classed] > sum[expected])
    at(Score::hss) = (sum[hit] - sum[expected]) / (sum[classed] - sum[expected]);
  if (sum[probabilistic] > 0) {
    at(Score::rpss) = 1.0 - sum[rps] / sum[rps_q];
    at(Score::roc_below) = roc_area(by_p_below_, BELOW, weights);
    at(Score::roc_above) = roc_area(by_p_above_, ABOVE, weights);
  }
  return out;
}

// Mann-Whitney: over all pairs of a case with the event and one without,
// the share in which the first has the higher probability, ties counting
// one half. The cases in `order` ascend by probability, so the weight of
// the cases without the event below each probability is a running sum.
double CaseSet::roc_area(const std::vector<std::uint32_t>& order, int event,
                         Weights weights) const {
  double with = 0, without = 0, pairs = 0;
  for (std::size_t i = 0; i < order.size();) {
    const double p = probability(cases_[order[i]], event);
    double tied_with = 0, tied_without = 0;
    // Takes the whole block of equal probabilities, which the sort has made adjacent. A NaN would
    // not equal itself and the outer loop would not advance, so `order` must not hold one.
    for (; i < order.size() && probability(cases_[order[i]], event) == p; ++i) {
      const ScoredCase& c = cases_[order[i]];
      const double w = weights.empty() ? 1.0 : weights[order[i]];
      (c.observed_class == event ? tied_with : tied_without) += w;
    }
    // Must come before `without` grows, so that ties count half and not in full. For probabilities
    // 0.2 (no event), 0.5 (event), 0.5 (no event) and 0.8 (event) the pairs are 1.5 + 2 = 3.5 of
    // 4, an area of 0.875.
    pairs += tied_with * (without + 0.5 * tied_without);
    with += tied_with;
    without += tied_without;
  }
  if (with == 0 || without == 0) return NaN;
  return pairs / (with * without);
}

// A first pass gathers the weighted sums and the anomaly means; a second one, over the same cases,
// takes the deviations from those means.
Skill CaseSet::skill(Weights weights) const {
  Skill s;
  const auto weight = [&](std::size_t i) { return weights.empty() ? 1.0 : double(weights[i]); };
  double n = 0, sum_e = 0, sum_abs = 0, sum_sq = 0, sum_clim_sq = 0;
  double mean_f = 0, mean_o = 0;  // of the anomalies from the mean up to the origin
  bool all_climatology = true;
  MeanSquareSkill clim, pers, ocn;
  double hits = 0, classed = 0, expected = 0;
  double np = 0, rps = 0, rps_q = 0, bs[2] = {0, 0}, bs_q[2] = {0, 0};
  for (std::size_t i = 0; i < cases_.size(); ++i) {
    const double w = weight(i);
    // A case of weight 0 is absent from the resample and must not affect the flags below either.
    if (w == 0) continue;
    const ScoredCase& c = cases_[i];
    n += w;
    sum_e += w * c.error;
    sum_abs += w * std::fabs(c.error);
    sum_sq += w * c.error * c.error;
    if (std::isnan(c.climatology_error))
      all_climatology = false;
    else {
      sum_clim_sq += w * c.climatology_error * c.climatology_error;
      mean_f += w * c.forecast_anomaly;
      mean_o += w * -c.climatology_error;
    }
    clim.add(w, c.error, c.climatology_error);
    pers.add(w, c.error, c.persistence_error);
    ocn.add(w, c.error, c.ocn_error);
    const Probabilities q = climatological_probabilities(c.thirty_forty);
    if (c.forecast_class != NO_CLASS && c.observed_class != NO_CLASS) {
      classed += w;
      if (c.forecast_class == c.observed_class) hits += w;
      expected += w * (q.below * q.below + q.normal * q.normal + q.above * q.above);
    }
    if (c.probabilistic()) {
      np += w;
      const double o1 = observed(c, BELOW), o3 = observed(c, ABOVE);
      const double p1 = c.p_below, p12 = 1.0 - c.p_above, o12 = 1.0 - o3;
      rps += w * ((p1 - o1) * (p1 - o1) + (p12 - o12) * (p12 - o12)) / 2;
      const double q1 = q.below, q12 = q.below + q.normal;
      rps_q += w * ((q1 - o1) * (q1 - o1) + (q12 - o12) * (q12 - o12)) / 2;
      // Brier score sums of the two outer events. They are not divided by np, which would cancel
      // in the skill scores.
      bs[0] += w * (c.p_below - o1) * (c.p_below - o1);
      bs_q[0] += w * (q.below - o1) * (q.below - o1);
      bs[1] += w * (c.p_above - o3) * (c.p_above - o3);
      bs_q[1] += w * (q.above - o3) * (q.above - o3);
    }
    if (c.uses_later_observations) s.uses_later_observations = true;
  }
  // The weights are whole numbers, so this converts n and does not really round it.
  s.cases = std::lround(n);
  s.probabilistic_cases = std::lround(np);
  if (n == 0) return s;
  s.bias = sum_e / n;
  s.mae = sum_abs / n;
  s.rmse = std::sqrt(sum_sq / n);
  // The means are divided by the full weight n, which is right only if no weighted case lacked its
  // anomalies.
  if (all_climatology) {
    mean_f /= n, mean_o /= n;
    double m2_f = 0, m2_o = 0, c_fo = 0;
    for (std::size_t i = 0; i < cases_.size(); ++i) {
      const double w = weight(i);
      if (w == 0) continue;
      const ScoredCase& c = cases_[i];
      const double fa = c.forecast_anomaly - mean_f, oa = -c.climatology_error - mean_o;
      m2_f += w * fa * fa, m2_o += w * oa * oa, c_fo += w * fa * oa;
    }
    if (n >= 2 && m2_f > 0 && m2_o > 0) s.anomaly_correlation = c_fo / std::sqrt(m2_f * m2_o);
    s.rmse_climatology = std::sqrt(sum_clim_sq / n);
    if (s.rmse_climatology > 0) s.rmsss = 1.0 - s.rmse / s.rmse_climatology;
    // spearman has no place for multiplicities, so it is worked out for the unweighted set alone.
    if (weights.empty()) {
      std::vector<double> f, o;
      for (const ScoredCase& c : cases_)
        f.push_back(c.forecast_anomaly), o.push_back(-c.climatology_error);
      s.spearman = spearman(f, o);
    }
  }
  s.msss_climatology = clim.score();
  s.msss_persistence = pers.score();
  s.msss_ocn = ocn.score();
  if (classed > expected) s.hss = (hits - expected) / (classed - expected);
  if (np > 0) {
    s.rpss = 1.0 - rps / rps_q;
    s.bss_below = 1.0 - bs[0] / bs_q[0];
    s.bss_above = 1.0 - bs[1] / bs_q[1];
    s.roc_below = roc_area(by_p_below_, BELOW, weights);
    s.roc_above = roc_area(by_p_above_, ABOVE, weights);
  }
  return s;
}

namespace {

// Ranks from 1 in ascending order. The values must be free of NaN, which would keep the loop over
// ties from advancing; skill sees to it by requiring the climatology of all cases.
std::vector<double> ranks(std::span<const double> x) {
  std::vector<std::size_t> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  std::vector<double> r(x.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j < order.size() && x[order[j]] == x[order[i]]) ++j;
    // Positions i to j - 1 share one rank: in 5, 7, 7, 9 the sevens have i = 1 and j = 3, hence (4
    // + 1) / 2 = 2.5.
    const double mean_rank = (static_cast<double>(i + j) + 1.0) / 2.0;  // ranks i+1 .. j
    for (std::size_t k = i; k < j; ++k) r[order[k]] = mean_rank;
    i = j;
  }
  return r;
}

}  // namespace

double spearman(std::span<const double> x, std::span<const double> y) {
  if (x.size() < 2 || x.size() != y.size()) return NaN;
  const std::vector<double> rx = ranks(x), ry = ranks(y);
  // Holds with ties too, as averaging ranks leaves their sum unchanged.
  const double mean = (static_cast<double>(x.size()) + 1.0) / 2.0;
  double sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < rx.size(); ++i) {
    const double a = rx[i] - mean, b = ry[i] - mean;
    sxx += a * a, syy += b * b, sxy += a * b;
  }
  // A constant sample has equal ranks throughout and no correlation.
  if (sxx <= 0 || syy <= 0) return NaN;
  return sxy / std::sqrt(sxx * syy);
}

std::array<ReliabilityBin, RELIABILITY_BINS> reliability(std::span<const ScoredCase> cases,
                                                         int event) {
  std::array<ReliabilityBin, RELIABILITY_BINS> bins;
  std::array<double, RELIABILITY_BINS> sum_p{}, sum_o{};
  for (const ScoredCase& c : cases) {
    if (!c.probabilistic()) continue;
    const double p = probability(c, event);
    // Climbs while p reaches the next lower edge, so an edge belongs to the bin above it: 0.3
    // lands in bin 3. The bound on b keeps a probability of 1 in the last bin.
    int b = 0;
    while (b + 1 < RELIABILITY_BINS && p >= (b + 1) / 10.0) ++b;
    ++bins[b].cases;
    sum_p[b] += p;
    sum_o[b] += observed(c, event);
  }
  for (int b = 0; b < RELIABILITY_BINS; ++b) {
    // An empty bin keeps its NaN means and avoids a division by zero.
    if (bins[b].cases == 0) continue;
    bins[b].mean_probability = sum_p[b] / bins[b].cases;
    bins[b].observed_frequency = sum_o[b] / bins[b].cases;
  }
  return bins;
}

std::array<RocPoint, ROC_THRESHOLDS> roc_curve(std::span<const ScoredCase> cases, int event) {
  std::array<RocPoint, ROC_THRESHOLDS> curve;
  std::array<long, ROC_THRESHOLDS> hits{}, false_alarms{};
  long events = 0, non_events = 0;
  for (const ScoredCase& c : cases) {
    if (!c.probabilistic()) continue;
    const bool happened = c.observed_class == event;
    (happened ? events : non_events) += 1;
    const double p = probability(c, event);
    // A case counts at all the thresholds it reaches: 0.35 counts at 0.1, 0.2 and 0.3. The rates
    // therefore cannot rise with the threshold.
    for (int t = 0; t < ROC_THRESHOLDS; ++t)
      if (p >= (t + 1) / 10.0) ++(happened ? hits : false_alarms)[t];
  }
  for (int t = 0; t < ROC_THRESHOLDS; ++t) {
    curve[t].threshold = (t + 1) / 10.0;
    // Without an event there is no hit rate, and without a non-event no false-alarm rate; these
    // stay NaN.
    if (events > 0) curve[t].hit_rate = static_cast<double>(hits[t]) / events;
    if (non_events > 0)
      curve[t].false_alarm_rate = static_cast<double>(false_alarms[t]) / non_events;
  }
  return curve;
}

}  // namespace wolb2::tools
