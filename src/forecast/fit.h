// The least-squares fit of the forecast engine.
//
// The forecast at an origin regresses the transformed predictand on the
// intercept, the cosine and sine of every frequency and the trend
// predictors, over the years up to the origin. Some of these columns can
// carry no information for a station: the sine of 0.5 or 1 cycle per year
// is only rounding noise of the single-precision argument, a frequency may
// be repeated, the cosine of 1 cycle per year equals the intercept, a
// reference-series column may be constant. An exact solver would give such
// a column a huge coefficient and wreck the forecasts, so the fit takes the
// columns in order and sets aside every column that adds nothing to the
// ones kept before it (ordered_column_selection).
//
// The rows in use grow by one year at every forecast origin, so the fit
// keeps the triangular factor of all columns (predictors and predictand)
// and updates it row by row; the column rule then runs on that small
// factor, whose column norms and projections are those of the full matrix.
#pragma once

#include <Eigen/Core>
#include <span>

namespace wolb2::fit {

// A column whose remaining norm, after the kept earlier columns are
// projected out, is at most this (in scaled units) is set aside.
inline constexpr double kNegligibleNorm = 1e-4;

// The column rule. W holds the scaled predictor columns 0..p-1 and the
// predictand in column p (p = W.cols() - 1), one row per observation or the
// rows of a triangular factor of them. The columns are taken in order; each
// one's remaining norm is compared with kNegligibleNorm: a column at or
// below it is set aside (kept[j] = 0, coef[j] = 0), any other is kept and
// reflected out of the later columns by a Householder reflection. The
// coefficients of the kept columns come from back substitution, in scaled
// units. W is overwritten; workspace needs W.cols() entries.
void ordered_column_selection(Eigen::Ref<Eigen::MatrixXd> W, std::span<double> coef,
                              std::span<unsigned char> kept, std::span<double> workspace);

// How the columns are scaled before the rule: the first `periodic` columns
// (intercept, cosines and sines, natural amplitude 1) by the square root of
// the row count; every later predictor column by its own Euclidean norm,
// or by 1 when that norm is zero.
double column_scale(int column, int periodic, int rows, double column_norm);

// The regression at successive forecast origins: the triangular factor of
// [predictors, predictand] grows by one row per year added. All storage is
// taken when it is constructed; add_row and solve allocate nothing.
class RegressionFit {
 public:
  // `predictors` columns (the intercept among them) and the predictand.
  explicit RegressionFit(int predictors);

  int predictors() const { return p_; }
  int rows() const { return rows_; }

  // Adds one observation: the predictor values then the predictand
  // (predictors() + 1 values), folded into the factor by Givens rotations.
  void add_row(std::span<const double> values);

  // The fit over the rows added so far, with the first `periodic` columns
  // scaled as column_scale says. coef receives the unscaled coefficient of
  // every predictor column (0 for a column set aside), kept whether the
  // column was kept.
  void solve(int periodic, std::span<double> coef, std::span<unsigned char> kept);

 private:
  int p_;
  int rows_ = 0;
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> r_;  // (p+1)^2
  Eigen::MatrixXd w_;                                                         // (p+1)^2
  Eigen::VectorXd row_, scale_, workspace_;
};

// The same fit computed afresh from the full matrix A (rows: observations,
// columns: the predictors then the predictand), by the same column rule.
// Allocates; used to check the incremental path.
void fit_fresh(const Eigen::MatrixXd& A, int periodic, std::span<double> coef,
               std::span<unsigned char> kept);

}  // namespace wolb2::fit
