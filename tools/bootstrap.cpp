/*
 * Resamples a case set by giving its cases weights instead of copying them, and turns the
 * resulting scores into percentile intervals. The work is split into numbered chunks, each with
 * its own generator and its own slot for results, so threads share no mutable data and the thread
 * count does not change the outcome. After the join, the chunks' scores are pooled per score and
 * handed to percentile_interval.
 */
#include "tools/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace wolb2::tools {

std::uint64_t scope_seed(std::string_view scope) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  // The unsigned byte keeps characters above 127 from being sign-extended, which would make the
  // seed depend on the platform's char.
  for (unsigned char c : scope) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Sorts its own copy. With 1000 values the lower point lies at 999 * 0.025 = 24.975, so it is
// values[24] plus 0.975 of the step to values[25]. An empty list gives NaN for both ends.
Interval percentile_interval(std::vector<double> values) {
  Interval r;
  if (values.empty()) return r;
  std::sort(values.begin(), values.end());
  const auto at = [&](double p) {
    const double h = (static_cast<double>(values.size()) - 1) * p;
    const auto i = static_cast<std::size_t>(std::floor(h));
    const double frac = h - static_cast<double>(i);
    return i + 1 < values.size() ? values[i] + frac * (values[i + 1] - values[i]) : values[i];
  };
  r.lo = at(0.025);
  r.hi = at(0.975);
  return r;
}

namespace {

// A uniform draw from 0 .. n - 1 (n > 0) from one 64-bit output, the same
// on every standard library (std::uniform_int_distribution is not).
std::size_t draw(std::mt19937_64& rng, std::size_t n) {
  // Takes the high half of the 128-bit product: for n = 10, an output of 2^63 gives 5.
  return static_cast<std::size_t>((static_cast<unsigned __int128>(rng()) * n) >> 64);
}

}  // namespace

Intervals bootstrap(const CaseSet& set, Resampling resampling, std::uint64_t seed, int threads) {
  const std::vector<ScoredCase>& cases = set.cases();
  const Skill whole = set.skill();
  // The cases of each target year, for resampling by year.
  std::vector<std::int16_t> years;
  std::vector<std::uint32_t> year_of(cases.size());
  if (resampling == Resampling::years) {
    for (const ScoredCase& c : cases) years.push_back(c.year);
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    for (std::size_t i = 0; i < cases.size(); ++i)
      year_of[i] = static_cast<std::uint32_t>(
          std::lower_bound(years.begin(), years.end(), cases[i].year) - years.begin());
  }
  using Values = std::array<std::vector<double>, SCORE_COUNT>;
  std::array<Values, RESAMPLE_CHUNKS> chunks;
  const auto run_chunk = [&](int chunk) {
    Values& values = chunks[chunk];
    std::mt19937_64 rng(seed + 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(chunk));
    std::vector<std::uint32_t> weights(cases.size()), year_weights(years.size());
    // An empty set must not reach draw, which needs n > 0.
    for (int r = 0; r < RESAMPLES / RESAMPLE_CHUNKS && !cases.empty(); ++r) {
      if (resampling == Resampling::cases) {
        std::fill(weights.begin(), weights.end(), 0);
        for (std::size_t i = 0; i < cases.size(); ++i) ++weights[draw(rng, cases.size())];
      } else {
        std::fill(year_weights.begin(), year_weights.end(), 0);
        for (std::size_t i = 0; i < years.size(); ++i) ++year_weights[draw(rng, years.size())];
        // A year drawn twice gives all of its cases weight 2.
        for (std::size_t i = 0; i < cases.size(); ++i) weights[i] = year_weights[year_of[i]];
      }
      const std::array<double, SCORE_COUNT> s = set.interval_scores(weights);
      for (int k = 0; k < SCORE_COUNT; ++k)
        if (!std::isnan(s[k])) values[k].push_back(s[k]);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads && t < RESAMPLE_CHUNKS; ++t)
    pool.emplace_back([&, t] {
      // With 4 threads, worker 1 takes chunks 1, 5 and 9, and the calling thread takes 0, 4 and 8.
      for (int chunk = t; chunk < RESAMPLE_CHUNKS; chunk += std::min(threads, RESAMPLE_CHUNKS))
        run_chunk(chunk);
    });
  // The lower bound of 1 keeps this loop advancing when threads is 0 or negative.
  for (int chunk = 0; chunk < RESAMPLE_CHUNKS;
       chunk += std::max(1, std::min(threads, RESAMPLE_CHUNKS)))
    run_chunk(chunk);
  for (std::thread& t : pool) t.join();

  Intervals out;
  for (int k = 0; k < SCORE_COUNT; ++k) {
    std::vector<double> values;
    for (const Values& c : chunks) values.insert(values.end(), c[k].begin(), c[k].end());
    if (!std::isnan(value_of(whole, static_cast<Score>(k))) &&
        static_cast<int>(values.size()) >= MIN_DEFINED_RESAMPLES)
      out[k] = percentile_interval(std::move(values));
  }
  return out;
}

}  // namespace wolb2::tools
