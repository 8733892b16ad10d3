#include "forecast/fit.h"

#include <Eigen/Householder>
#include <cmath>

namespace wolb2::fit {

void ordered_column_selection(Eigen::Ref<Eigen::MatrixXd> W, std::span<double> coef,
                              std::span<unsigned char> kept, std::span<double> workspace) {
  const Eigen::Index m = W.rows();
  const Eigen::Index p = W.cols() - 1;
  // After k columns are kept, rows 0..k-1 of every later column hold its
  // components along them and rows k.. what remains of it.
  Eigen::Index k = 0;  // columns kept so far = rows of the factor in use
  for (Eigen::Index j = 0; j < p; ++j) {
    auto remaining = W.col(j).segment(k, m - k);
    if (remaining.norm() <= kNegligibleNorm) {
      kept[j] = 0;
      continue;
    }
    kept[j] = 1;
    double tau = 0.0;
    double beta = 0.0;
    remaining.makeHouseholderInPlace(tau, beta);
    W.block(k, j + 1, m - k, p - j)
        .applyHouseholderOnTheLeft(W.col(j).segment(k + 1, m - k - 1), tau, workspace.data());
    W(k, j) = beta;
    ++k;
  }

  // Back substitution over the kept columns, last first; rows 0..k-1 of
  // column p hold the predictand's components along them.
  Eigen::Index i = k;
  for (Eigen::Index j = p - 1; j >= 0; --j) {
    if (!kept[j]) {
      coef[j] = 0.0;
      continue;
    }
    --i;
    double sum = W(i, p);
    for (Eigen::Index l = j + 1; l < p; ++l) {
      if (kept[l]) sum -= W(i, l) * coef[l];
    }
    coef[j] = sum / W(i, j);
  }
}

double column_scale(int column, int periodic, int rows, double column_norm) {
  if (column < periodic) return std::sqrt(static_cast<double>(rows));
  return column_norm > 0.0 ? column_norm : 1.0;
}

RegressionFit::RegressionFit(int predictors)
    : p_(predictors),
      r_(Eigen::Index(predictors) + 1, Eigen::Index(predictors) + 1),
      w_(Eigen::Index(predictors) + 1, Eigen::Index(predictors) + 1),
      row_(Eigen::Index(predictors) + 1),
      scale_(Eigen::Index(predictors) + 1),
      workspace_(Eigen::Index(predictors) + 1) {
  r_.setZero();
}

void RegressionFit::add_row(std::span<const double> values) {
  const int n = p_ + 1;
  for (int j = 0; j < n; ++j) row_[j] = values[j];
  // Rotate the new row into row i of the factor, zeroing its entry i.
  for (int i = 0; i < n; ++i) {
    const double b = row_[i];
    if (b == 0.0) continue;
    const double a = r_(i, i);
    const double h = std::hypot(a, b);
    const double c = a / h;
    const double s = b / h;
    r_(i, i) = h;
    for (int j = i + 1; j < n; ++j) {
      const double t = r_(i, j);
      r_(i, j) = c * t + s * row_[j];
      row_[j] = c * row_[j] - s * t;
    }
  }
  ++rows_;
}

void RegressionFit::solve(int periodic, std::span<double> coef, std::span<unsigned char> kept) {
  for (int j = 0; j < p_; ++j) {
    scale_[j] = column_scale(j, periodic, rows_, r_.col(j).norm());
  }
  scale_[p_] = 1.0;
  w_.noalias() = r_ * scale_.cwiseInverse().asDiagonal();
  ordered_column_selection(w_, coef, kept, {workspace_.data(), std::size_t(workspace_.size())});
  for (int j = 0; j < p_; ++j) coef[j] /= scale_[j];
}

void fit_fresh(const Eigen::MatrixXd& A, int periodic, std::span<double> coef,
               std::span<unsigned char> kept) {
  const Eigen::Index p = A.cols() - 1;
  Eigen::VectorXd scale(p + 1);
  for (Eigen::Index j = 0; j < p; ++j) {
    scale[j] = column_scale(int(j), periodic, int(A.rows()), A.col(j).norm());
  }
  scale[p] = 1.0;
  Eigen::MatrixXd W = A * scale.cwiseInverse().asDiagonal();
  Eigen::VectorXd workspace(p + 1);
  ordered_column_selection(W, coef, kept, {workspace.data(), std::size_t(workspace.size())});
  for (Eigen::Index j = 0; j < p; ++j) coef[j] /= scale[j];
}

}  // namespace wolb2::fit
