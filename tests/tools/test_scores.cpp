// The cases, their class probabilities, the scores and the bootstrap, on
// small sets whose answers are worked out by hand, and properties that
// hold for any set.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/bootstrap.h"
#include "tools/cases.h"
#include "tools/scores.h"

namespace wolb2::tools {
namespace {

// Student t points from a printed table (two-sided 10% and 5%, one-sided
// 10%): P(T <= t) for the degrees of freedom.
TEST(Probabilities, StudentTAgainstTableValues) {
  struct Point {
    int k;
    double t, p;
  } const table[] = {{10, 1.372, 0.90}, {10, 1.812, 0.95},  {10, 2.228, 0.975},
                     {20, 1.325, 0.90}, {20, 2.086, 0.975}, {30, 1.697, 0.95}};
  for (const Point& t : table) {
    // Forecast 10, spread 2: the upper limit t spreads above the forecast.
    const Probabilities p = t_probabilities(10.0, 2.0, t.k, 10.0 - 2.0 * t.t, 10.0 + 2.0 * t.t);
    EXPECT_NEAR(p.above, 1.0 - t.p, 2e-4) << t.k << ' ' << t.t;
    EXPECT_NEAR(p.below, 1.0 - t.p, 2e-4) << t.k << ' ' << t.t;
    EXPECT_DOUBLE_EQ(p.below + p.normal + p.above, 1.0);
  }
  const Probabilities centred = t_probabilities(5.0, 1.0, 12, 5.0, 7.0);
  EXPECT_DOUBLE_EQ(centred.below, 0.5);
}

TEST(Probabilities, ClassesAndClimatology) {
  struct Case {
    double value, lower, upper;
    int category;
  } const cases[] = {{9.99, 10, 12, BELOW},  {10, 10, 12, NORMAL},    {12, 10, 12, NORMAL},
                     {12.01, 10, 12, ABOVE}, {NaN, 10, 12, NO_CLASS}, {11, NaN, 12, NO_CLASS}};
  for (const Case& c : cases) EXPECT_EQ(category(c.value, c.lower, c.upper), c.category) << c.value;
  EXPECT_DOUBLE_EQ(climatological_probabilities(false).normal, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(climatological_probabilities(true).below, 0.3);
  EXPECT_DOUBLE_EQ(climatological_probabilities(true).normal, 0.4);
}

// One station at lead 1, origins 1950 .. 1965: errors of +1 and -1 in
// turn (so the spread is 1 once ten are known), class limits 9 and 11,
// the mean up to the origin 10, observed values 10 + (year - 1950) / 10.
std::vector<ForecastRecord> station_records() {
  std::vector<ForecastRecord> records;
  for (int origin = 1950; origin <= 1965; ++origin) {
    ForecastRecord r;
    r.origin = origin, r.year = origin + 1, r.lead = 1;
    r.observed = 10.0 + (r.year - 1950) / 10.0;
    r.observed_at_origin = 10.0 + (origin - 1950) / 10.0;
    r.forecast = r.observed + (r.year % 2 == 0 ? 1.0 : -1.0);
    r.climatology = 10.0, r.lower = 9.0, r.upper = 11.0;
    records.push_back(r);
  }
  return records;
}

TEST(Cases, SpreadFromTheErrorsKnownAtTheOrigin) {
  std::vector<ForecastRecord> records = station_records();
  // The forecast from 1960 for 1961 sits 1.372 spreads above the lower
  // limit and 1.812 spreads below a widened upper limit.
  records[10].forecast = 9.0 + 1.372;
  records[10].upper = records[10].forecast + 1.812;
  const std::vector<Case> cases = station_cases(records, {});
  ASSERT_EQ(cases.size(), 16u);
  // From 1959 for 1960 only the errors of 1951 .. 1959 are known: nine, too
  // few, so the probabilities are the climatological thirds.
  EXPECT_EQ(cases[9].spread_cases, 9);
  EXPECT_TRUE(cases[9].climatological);
  EXPECT_TRUE(std::isnan(cases[9].spread));
  EXPECT_DOUBLE_EQ(cases[9].p.below, 1.0 / 3.0);
  EXPECT_FALSE(cases[9].probabilistic());
  // From 1960: ten errors (1951 .. 1960), spread 1.
  const Case& c = cases[10];
  EXPECT_EQ(c.spread_cases, 10);
  EXPECT_DOUBLE_EQ(c.spread, 1.0);
  EXPECT_FALSE(c.climatological);
  EXPECT_NEAR(c.p.below, 0.10, 2e-4);
  EXPECT_NEAR(c.p.above, 0.05, 2e-4);
  EXPECT_NEAR(c.p.normal, 0.85, 4e-4);
  EXPECT_TRUE(c.probabilistic());
  EXPECT_EQ(c.forecast_class, NORMAL);
  EXPECT_EQ(c.observed_class, NORMAL);  // 11.1 against the widened upper limit
  EXPECT_EQ(cases[15].spread_cases, 15);

  // Errors of zero leave no spread: climatological, 0.3-0.4-0.3 with I343.
  for (ForecastRecord& r : records) r.forecast = r.observed;
  const std::vector<Case> exact = station_cases(records, {.thirty_forty = true});
  EXPECT_DOUBLE_EQ(exact[12].spread, 0.0);
  EXPECT_TRUE(exact[12].climatological);
  EXPECT_DOUBLE_EQ(exact[12].p.normal, 0.4);
}

TEST(Cases, ReferencesAndLookAhead) {
  std::vector<ForecastRecord> records = station_records();
  records[3].five_year_mean = true;
  ForecastRecord lead2 = records[3];
  lead2.lead = 2, lead2.year += 1, lead2.observed = 10.5;
  records.push_back(lead2);
  const std::vector<Case> cases = station_cases(records, {.ocn_years = 10});
  // The file shows the years from 1950 on: at origin 1953 four of the ten
  // years 1944 .. 1953 are known, too few for the OCN; at 1954 five are.
  EXPECT_TRUE(std::isnan(cases[3].ocn));
  EXPECT_DOUBLE_EQ(cases[4].ocn, 10.2);    // mean of 10.0 .. 10.4
  EXPECT_DOUBLE_EQ(cases[12].ocn, 10.75);  // 1953 .. 1962
  EXPECT_DOUBLE_EQ(cases[5].persistence, 10.5);
  // An odd K needs more than half: 3 of 5.
  const std::vector<Case> five = station_cases(records, {.ocn_years = 5});
  EXPECT_TRUE(std::isnan(five[1].ocn));
  EXPECT_DOUBLE_EQ(five[2].ocn, 10.1);
  // Lead 2 with the five-year predictor uses later observations; lead 1
  // does not.
  EXPECT_FALSE(cases[3].uses_later_observations);
  EXPECT_TRUE(cases[16].uses_later_observations);
}

// A verified case with the given errors of the forecast and the
// references.
ScoredCase scored_case(double error, double clim, double pers = NaN, double ocn = NaN) {
  ScoredCase c;
  c.error = error, c.climatology_error = clim, c.persistence_error = pers, c.ocn_error = ocn;
  c.forecast_anomaly = error - clim;
  return c;
}

TEST(Scores, MeanSquareSkillAgainstEveryReference) {
  // MSSS: 1 - (1 + 1 + 4) / (4 + 4 + 4) = 0.5 against the climatology;
  // persistence is undefined for the first case: 1 - (1 + 4) / (1 + 1).
  const CaseSet set(
      {scored_case(1, 2, NaN, 0.5), scored_case(-1, -2, 1, NaN), scored_case(2, 2, 1, NaN)});
  const Skill s = set.skill();
  EXPECT_EQ(s.cases, 3);
  EXPECT_DOUBLE_EQ(s.msss_climatology, 0.5);
  EXPECT_DOUBLE_EQ(s.msss_persistence, -1.5);
  EXPECT_DOUBLE_EQ(s.msss_ocn, 1.0 - 1.0 / 0.25);
  EXPECT_DOUBLE_EQ(s.rmsss, 1.0 - std::sqrt(6.0 / 12.0));
  EXPECT_DOUBLE_EQ(s.bias, 2.0 / 3.0);
  // No reference defined: no score.
  EXPECT_TRUE(std::isnan(CaseSet({scored_case(1, 2)}).skill().msss_persistence));
}

TEST(Scores, HeidkeAgainstTheClimatologicalHitRate) {
  // Six cases, three hits; by chance a third: E = 2, HSS = (3 - 2) / (6 - 2).
  const int classes[][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {1, 2}, {2, 0}};
  std::vector<ScoredCase> cases;
  for (const auto& fc : classes) {
    ScoredCase c = scored_case(0.5, 1);
    c.forecast_class = static_cast<std::int8_t>(fc[0]);
    c.observed_class = static_cast<std::int8_t>(fc[1]);
    cases.push_back(c);
  }
  EXPECT_DOUBLE_EQ(CaseSet(cases).skill().hss, 0.25);
  // 0.3-0.4-0.3: E = 6 x 0.34.
  for (ScoredCase& c : cases) c.thirty_forty = true;
  EXPECT_NEAR(CaseSet(cases).skill().hss, (3 - 2.04) / (6 - 2.04), 1e-12);
  // Cases without classes (no class limits) take no part.
  cases.push_back(scored_case(0.5, 1));
  EXPECT_EQ(CaseSet(cases).skill().cases, 7);
  EXPECT_NEAR(CaseSet(cases).skill().hss, (3 - 2.04) / (6 - 2.04), 1e-12);
}

ScoredCase probabilistic_case(double below, double above, int observed_class) {
  ScoredCase c = scored_case(0.5, 1);
  c.p_below = below, c.p_above = above;
  c.observed_class = static_cast<std::int8_t>(observed_class);
  c.forecast_class = NORMAL;
  return c;
}

TEST(Scores, RankedProbabilityAndBrierSkill) {
  // P (0.5, 0.3, 0.2), observed below: RPS ((0.5 - 1)^2 + (0.8 - 1)^2) / 2
  // = 0.145 against (4/9 + 1/9) / 2 = 5/18 for the thirds; Brier 0.25
  // against 4/9 for "below", 0.04 against 1/9 for "above".
  const Skill s = CaseSet({probabilistic_case(0.5, 0.2, BELOW)}).skill();
  EXPECT_EQ(s.probabilistic_cases, 1);
  EXPECT_NEAR(s.rpss, 1.0 - 0.145 / (5.0 / 18.0), 1e-12);
  EXPECT_NEAR(s.bss_below, 1.0 - 0.25 / (4.0 / 9.0), 1e-12);
  EXPECT_NEAR(s.bss_above, 1.0 - 0.04 / (1.0 / 9.0), 1e-12);
  // The climatological probabilities themselves score 0.
  const Skill q = CaseSet({probabilistic_case(1.0 / 3, 1.0 / 3, ABOVE),
                           probabilistic_case(1.0 / 3, 1.0 / 3, NORMAL)})
                      .skill();
  EXPECT_NEAR(q.rpss, 0.0, 1e-12);
  EXPECT_NEAR(q.bss_above, 0.0, 1e-12);
  // A case that is not probabilistic (climatological) takes no part.
  EXPECT_EQ(CaseSet({scored_case(0.5, 1)}).skill().probabilistic_cases, 0);
  EXPECT_TRUE(std::isnan(CaseSet({scored_case(0.5, 1)}).skill().rpss));
}

TEST(Scores, RocAreaCountsTiesOneHalf) {
  // "below" happened at 0.6 and 0.4, not at 0.4 and 0.2: of the four pairs
  // three are ordered right and one tied: (3 + 0.5) / 4.
  const CaseSet set({probabilistic_case(0.6, 0.1, BELOW), probabilistic_case(0.4, 0.1, BELOW),
                     probabilistic_case(0.4, 0.3, NORMAL), probabilistic_case(0.2, 0.5, ABOVE)});
  const Skill s = set.skill();
  EXPECT_DOUBLE_EQ(s.roc_below, 0.875);
  EXPECT_DOUBLE_EQ(s.roc_above, 1.0);
  // Every probability tied: one half. No case with the event: undefined.
  EXPECT_DOUBLE_EQ(
      CaseSet({probabilistic_case(0.3, 0.3, BELOW), probabilistic_case(0.3, 0.3, ABOVE)})
          .skill()
          .roc_below,
      0.5);
  EXPECT_TRUE(std::isnan(CaseSet({probabilistic_case(0.3, 0.3, NORMAL)}).skill().roc_below));
}

TEST(Scores, RocCurveAndReliabilityBins) {
  const std::vector<ScoredCase> cases = {
      probabilistic_case(0.05, 0.1, BELOW), probabilistic_case(0.1, 0.1, NORMAL),
      probabilistic_case(0.15, 0.1, BELOW), probabilistic_case(0.95, 0.0, BELOW),
      probabilistic_case(1.0, 0.0, NORMAL), scored_case(0.5, 1)};
  const auto bins = reliability(cases, BELOW);
  EXPECT_EQ(bins[0].cases, 1);
  EXPECT_EQ(bins[1].cases, 2);  // 0.1 opens the second bin
  EXPECT_DOUBLE_EQ(bins[1].mean_probability, 0.125);
  EXPECT_DOUBLE_EQ(bins[1].observed_frequency, 0.5);
  EXPECT_EQ(bins[9].cases, 2);  // 1.0 closes the last
  EXPECT_EQ(bins[5].cases, 0);
  EXPECT_TRUE(std::isnan(bins[5].mean_probability));
  // Three cases with the event, two without; at 0.1 or more: two hits
  // (0.15, 0.95) and two false alarms (0.1, 1.0); at 0.2 or more one and one.
  const auto curve = roc_curve(cases, BELOW);
  EXPECT_DOUBLE_EQ(curve[0].threshold, 0.1);
  EXPECT_DOUBLE_EQ(curve[0].hit_rate, 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(curve[0].false_alarm_rate, 1.0);
  EXPECT_DOUBLE_EQ(curve[1].hit_rate, 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(curve[1].false_alarm_rate, 0.5);
  EXPECT_TRUE(std::isnan(roc_curve(cases, ABOVE)[0].hit_rate));  // "above" never happened
}

TEST(Scores, SpearmanWithTies) {
  const double x[] = {1, 2, 3, 4}, y[] = {1, 3, 2, 4};
  EXPECT_DOUBLE_EQ(spearman(x, y), 0.8);  // 1 - 6 x 2 / (4 x 15)
  const double a[] = {1, 1, 2}, b[] = {1, 2, 3};
  EXPECT_DOUBLE_EQ(spearman(a, b), 1.5 / std::sqrt(1.5 * 2.0));  // ranks 1.5, 1.5, 3
  const double c[] = {5, 5};
  EXPECT_TRUE(std::isnan(spearman(c, b)));

  // The anomalies from the mean of the cases themselves: the first two
  // have the same forecast 0.1 and mean 0, so their anomalies tie (ranks
  // 1.5, 1.5, 3 against 2, 3, 1 of the observed 0.3, 0.7, 0.2), however
  // far apart their observed values lie.
  const double forecast_observed[][2] = {{0.1, 0.3}, {0.1, 0.7}, {0.5, 0.2}};
  std::vector<ScoredCase> cases;
  for (const auto& fo : forecast_observed) {
    Case k;
    k.forecast = fo[0], k.observed = fo[1], k.climatology = 0.0;
    cases.push_back(scored(k));
  }
  EXPECT_DOUBLE_EQ(CaseSet(cases).skill().spearman, -1.5 / std::sqrt(1.5 * 2.0));
}

// A random network's cases: `stations` stations over `years` years, a
// forecast with some skill, and the class probabilities of its cases.
std::vector<ScoredCase> random_cases(std::mt19937_64& rng, int stations, int years) {
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<ScoredCase> cases;
  for (int y = 0; y < years; ++y) {
    const double weather = z(rng);
    for (int s = 0; s < stations; ++s) {
      Case c;
      c.year = 1950 + y, c.origin = c.year - 1, c.lead = 1;
      c.observed = weather + 0.7 * z(rng);
      c.forecast = 0.6 * weather + 0.5 * z(rng);
      c.climatology = 0.1 * z(rng), c.persistence = z(rng), c.ocn = 0.2 * z(rng);
      c.lower = -0.43, c.upper = 0.43;
      c.forecast_class = category(c.forecast, c.lower, c.upper);
      c.observed_class = category(c.observed, c.lower, c.upper);
      c.p = t_probabilities(c.forecast, 0.9, 12, c.lower, c.upper);
      cases.push_back(scored(c));
    }
  }
  return cases;
}

TEST(Properties, ProbabilitiesSumToOne) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-50, 50);
  std::uniform_real_distribution<double> spread(1e-3, 40);
  for (int i = 0; i < 2000; ++i) {
    const double a = u(rng), b = u(rng);
    const Probabilities p =
        t_probabilities(u(rng), spread(rng), 10 + i % 150, std::min(a, b), std::max(a, b));
    EXPECT_NEAR(p.below + p.normal + p.above, 1.0, 1e-12);
    for (double v : {p.below, p.normal, p.above}) {
      EXPECT_GE(v, -1e-12);
      EXPECT_LE(v, 1.0 + 1e-12);
    }
  }
}

TEST(Properties, BootstrapIntervalHoldsTheScore) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 12; ++trial) {
    const CaseSet set(random_cases(rng, 1 + trial % 4, 25 + 5 * trial));
    const Skill s = set.skill();
    for (Resampling how : {Resampling::cases, Resampling::years}) {
      const Intervals iv = bootstrap(set, how, scope_seed("trial" + std::to_string(trial)));
      for (int k = 0; k < SCORE_COUNT; ++k) {
        const double v = value_of(s, static_cast<Score>(k));
        ASSERT_FALSE(std::isnan(v)) << k;
        EXPECT_LE(iv[k].lo, v) << "trial " << trial << " score " << k;
        EXPECT_GE(iv[k].hi, v) << "trial " << trial << " score " << k;
      }
    }
  }
}

TEST(Bootstrap, WeightsCountCasesAgain) {
  std::mt19937_64 rng(3);
  const std::vector<ScoredCase> cases = random_cases(rng, 2, 20);
  std::vector<ScoredCase> twice = cases;
  twice.push_back(cases[5]);
  twice.push_back(cases[5]);
  twice.push_back(cases[9]);
  std::vector<std::uint32_t> weights(cases.size(), 1);
  weights[5] = 3, weights[9] = 2, weights[0] = 0;
  twice.erase(twice.begin());
  const Skill a = CaseSet(cases).skill(weights), b = CaseSet(twice).skill();
  for (int k = 0; k < SCORE_COUNT; ++k)
    EXPECT_NEAR(value_of(a, static_cast<Score>(k)), value_of(b, static_cast<Score>(k)), 1e-12) << k;
  EXPECT_EQ(a.cases, b.cases);
}

// The bootstrap's fast path against the plain scores, on resamples with a
// case that lacks a reference and one without probabilities.
TEST(Bootstrap, FastPathAgreesWithThePlainScores) {
  std::mt19937_64 rng(13);
  std::vector<ScoredCase> cases = random_cases(rng, 3, 30);
  cases[4].persistence_error = NaN, cases[7].ocn_error = NaN;
  cases[9].p_below = cases[9].p_above = NaN;
  cases[11].thirty_forty = true;
  const CaseSet set(cases);
  std::uniform_int_distribution<std::uint32_t> w(0, 3);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<std::uint32_t> weights(cases.size());
    for (auto& x : weights) x = w(rng);
    const Skill plain = set.skill(weights);
    const auto fast = set.interval_scores(weights);
    for (int k = 0; k < SCORE_COUNT; ++k)
      EXPECT_NEAR(fast[k], value_of(plain, static_cast<Score>(k)), 1e-9) << trial << ' ' << k;
  }
  // Without a mean for one case: no correlation, MSSS over the others.
  cases[2].climatology_error = NaN;
  const CaseSet partial(cases);
  const std::vector<std::uint32_t> ones(cases.size(), 1);
  EXPECT_TRUE(
      std::isnan(partial.interval_scores(ones)[static_cast<int>(Score::anomaly_correlation)]));
  EXPECT_NEAR(partial.interval_scores(ones)[static_cast<int>(Score::msss_climatology)],
              partial.skill().msss_climatology, 1e-12);
}

TEST(Bootstrap, YearsKeepTheirCasesTogether) {
  std::mt19937_64 rng(5);
  const std::vector<ScoredCase> once = random_cases(rng, 1, 40);
  std::vector<ScoredCase> doubled;  // every year's case twice, as two stations
  for (const ScoredCase& c : once) doubled.push_back(c), doubled.push_back(c);
  const std::uint64_t seed = scope_seed("network");
  const Intervals single = bootstrap(CaseSet(once), Resampling::cases, seed);
  const Intervals by_year = bootstrap(CaseSet(doubled), Resampling::years, seed);
  const Intervals by_case = bootstrap(CaseSet(doubled), Resampling::cases, seed);
  // Drawing years, the doubled set has the spread of the single one; drawing
  // its cases one by one would pretend to twice the information.
  for (int k = 0; k < SCORE_COUNT; ++k) {
    EXPECT_NEAR(by_year[k].lo, single[k].lo, 1e-12) << k;
    EXPECT_NEAR(by_year[k].hi, single[k].hi, 1e-12) << k;
  }
  const auto width = [](const Interval& i) { return i.hi - i.lo; };
  EXPECT_LT(width(interval_of(by_case, Score::msss_climatology)),
            width(interval_of(by_year, Score::msss_climatology)));
  // The same seed, the same intervals, on one thread or several.
  const Intervals again = bootstrap(CaseSet(doubled), Resampling::years, seed, 4);
  for (int k = 0; k < SCORE_COUNT; ++k) EXPECT_EQ(again[k].lo, by_year[k].lo) << k;
  EXPECT_DOUBLE_EQ(percentile_interval({1, 2, 3, 4, 5}).lo, 1.1);
}

}  // namespace
}  // namespace wolb2::tools
