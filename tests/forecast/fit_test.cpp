// The least-squares fit: the column rule against independent solutions, and
// the row-by-row factor against a fresh factorisation.
#include "forecast/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace wolb2::fit {
namespace {

using Eigen::MatrixXd;

constexpr std::size_t sz(Eigen::Index n) { return static_cast<std::size_t>(n); }

// Least squares on the chosen columns by the normal equations in long
// double: an independent solution (no orthogonal factor involved).
std::vector<double> normal_equations(const MatrixXd& A, const std::vector<int>& columns) {
  const int n = int(columns.size());
  const int p = int(A.cols()) - 1;
  std::vector<long double> G(sz(n * (n + 1)), 0.0L);  // n x (n+1) augmented
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b <= n; ++b) {
      const int cb = b < n ? columns[sz(b)] : p;
      long double sum = 0.0L;
      for (Eigen::Index r = 0; r < A.rows(); ++r) {
        sum += static_cast<long double>(A(r, columns[sz(a)])) * A(r, cb);
      }
      G[sz(a * (n + 1) + b)] = sum;
    }
  }
  for (int k = 0; k < n; ++k) {  // Gauss-Jordan; the Gram matrix is positive definite
    for (int a = 0; a < n; ++a) {
      if (a == k) continue;
      const long double f = G[sz(a * (n + 1) + k)] / G[sz(k * (n + 1) + k)];
      for (int b = k; b <= n; ++b) G[sz(a * (n + 1) + b)] -= f * G[sz(k * (n + 1) + b)];
    }
  }
  std::vector<double> x(sz(n));
  for (int k = 0; k < n; ++k) {
    x[sz(k)] = double(G[sz(k * (n + 1) + n)] / G[sz(k * (n + 1) + k)]);
  }
  return x;
}

// A station-like matrix: intercept, cosine and sine of each frequency from
// the single-precision argument, then trend columns, then the predictand.
MatrixXd station_matrix(int rows, const std::vector<float>& freqs, int trends, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  const int p = 1 + 2 * int(freqs.size()) + trends;
  MatrixXd A(rows, p + 1);
  for (int r = 0; r < rows; ++r) {
    A(r, 0) = 1.0;
    for (std::size_t f = 0; f < freqs.size(); ++f) {
      const float arg = static_cast<float>(static_cast<long double>(r) * 6.2831855f * freqs[f]);
      A(r, 1 + 2 * int(f)) = static_cast<float>(std::cos(static_cast<long double>(arg)));
      A(r, 2 + 2 * int(f)) = static_cast<float>(std::sin(static_cast<long double>(arg)));
    }
    for (int t = 0; t < trends; ++t) A(r, 1 + 2 * int(freqs.size()) + t) = 0.05 + 0.01 * noise(gen);
    A(r, p) = 10.0 + 2.0 * A(r, 1) - 1.5 * A(r, 2) + noise(gen);
  }
  return A;
}

struct Fit {
  std::vector<double> coef;
  std::vector<unsigned char> kept;
};

Fit fresh(const MatrixXd& A, int periodic) {
  Fit f{std::vector<double>(sz(A.cols() - 1)), std::vector<unsigned char>(sz(A.cols() - 1))};
  fit_fresh(A, periodic, f.coef, f.kept);
  return f;
}

Fit incremental(const MatrixXd& A, int periodic) {
  const int p = int(A.cols()) - 1;
  RegressionFit fit(p);
  std::vector<double> row(sz(p) + 1);
  for (Eigen::Index r = 0; r < A.rows(); ++r) {
    for (int c = 0; c <= p; ++c) row[sz(c)] = A(r, c);
    fit.add_row(row);
  }
  Fit f{std::vector<double>(sz(p)), std::vector<unsigned char>(sz(p))};
  fit.solve(periodic, f.coef, f.kept);
  return f;
}

std::vector<int> kept_columns(const Fit& f) {
  std::vector<int> c;
  for (std::size_t j = 0; j < f.kept.size(); ++j) {
    if (f.kept[j]) c.push_back(int(j));
  }
  return c;
}

void expect_matches_normal_equations(const MatrixXd& A, const Fit& f) {
  const std::vector<int> cols = kept_columns(f);
  const std::vector<double> x = normal_equations(A, cols);
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const double c = f.coef[sz(cols[k])];
    EXPECT_NEAR(c, x[k], 1e-8 * (1.0 + std::fabs(x[k]))) << "column " << cols[k];
  }
  for (std::size_t j = 0; j < f.kept.size(); ++j) {
    if (!f.kept[j]) {
      EXPECT_EQ(f.coef[j], 0.0) << "column " << j;
    }
  }
}

TEST(Fit, WellConditionedMatchesNormalEquations) {
  const MatrixXd A = station_matrix(60, {0.1f, 0.23f, 0.05f}, 3, 1);
  for (const Fit& f : {fresh(A, 7), incremental(A, 7)}) {
    EXPECT_EQ(kept_columns(f).size(), sz(10));
    expect_matches_normal_equations(A, f);
  }
}

// Columns that carry nothing: the sine of 0.5 cycle per year (rounding
// noise of the argument), a repeated frequency, 1 - f against f (same
// cosine, opposite sine), the cosine of 1 cycle per year against the
// intercept, a constant trend column against the intercept, a zero column.
TEST(Fit, RankDeficientColumnsAreSetAsideInOrder) {
  const int rows = 150;
  MatrixXd A = station_matrix(rows, {0.1f, 0.5f, 0.1f, 0.9f, 1.0f}, 3, 2);
  for (int r = 0; r < rows; ++r) {
    A(r, 11) = 0.077862;  // constant reference value
    A(r, 12) = 0.0;       // a column no stage fills
  }
  const std::vector<unsigned char> expected = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (const Fit& f : {fresh(A, 11), incremental(A, 11)}) {
    EXPECT_EQ(f.kept, expected);
    expect_matches_normal_equations(A, f);
  }
}

TEST(Fit, FewerRowsThanColumnsKeepsAtMostOnePerRow) {
  const MatrixXd A = station_matrix(4, {0.1f, 0.23f, 0.31f}, 1, 3);
  for (const Fit& f : {fresh(A, 7), incremental(A, 7)}) {
    const std::vector<int> kept = kept_columns(f);
    EXPECT_EQ(kept, (std::vector<int>{0, 1, 2, 3}));
    expect_matches_normal_equations(A, f);  // exact interpolation of the 4 rows
  }
}

// The factor grown row by row gives the fresh fit at every row count.
TEST(Fit, IncrementalFactorMatchesFreshAtEveryOrigin) {
  const MatrixXd A = station_matrix(120, {0.1f, 0.5f, 0.25f, 0.1f}, 3, 4);
  const int p = int(A.cols()) - 1;
  RegressionFit fit(p);
  std::vector<double> row(sz(p) + 1), coef(sz(p));
  std::vector<unsigned char> kept(sz(p));
  for (int r = 0; r < A.rows(); ++r) {
    for (int c = 0; c <= p; ++c) row[sz(c)] = A(r, c);
    fit.add_row(row);
    fit.solve(9, coef, kept);
    const Fit f = fresh(A.topRows(r + 1), 9);
    ASSERT_EQ(kept, f.kept) << "rows " << r + 1;
    for (int j = 0; j < p; ++j) {
      EXPECT_NEAR(coef[sz(j)], f.coef[sz(j)], 1e-7 * (1.0 + std::fabs(f.coef[sz(j)])))
          << "rows " << r + 1 << " column " << j;
    }
  }
}

}  // namespace
}  // namespace wolb2::fit
