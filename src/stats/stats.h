// Statistics: mean, standard deviation, sorting, percentiles and the
// station statistics record.
#pragma once

#include <span>
#include <vector>

#include "records/records.h"
#include "transform/transform.h"

namespace wolb2 {

// Mean of A(1..N) (present slots only when USEMSK); stops the run when no
// value is used.
void GETMN(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float& AVG);

// Root mean square deviation of A(1..N) about AVG (divisor n); stops the run
// with fewer than two values.
void GETSD(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float AVG, float& SD);

// The mean and the standard deviation of `count` columns at once, each
// exactly as GETMN and GETSD without the mask give them: column c (from 0)
// is A(1 + c*stride) .. A(N + c*stride); AVG(c) and SD(c) receive its
// results. N must be at least 2 (with fewer values GETMN and GETSD stop the
// run, so callers go through them).
void column_means_and_sds(std::span<const float> A, std::size_t stride, int count, int N,
                          std::span<float> AVG, std::span<float> SD);

// The column sums of a matrix that grows by rows from call to call: the
// sums of the first `rows` rows of each column, added in row order.
struct ColumnSums {
  std::size_t rows = 0;
  std::vector<float> sums;
};

// column_means_and_sds for a matrix whose columns only grow by rows from
// one call with `running` to the next (the rows summed before must be
// unchanged): the sums go on from the rows summed before. Other counts of
// columns, or fewer rows, start the sums afresh.
void column_means_and_sds(std::span<const float> A, std::size_t stride, int count, int N,
                          std::span<float> AVG, std::span<float> SD, ColumnSums& running);

// The same for a matrix laid out row by row: column c's element i (from 0)
// is A(1 + i*row_stride + c), for row_stride >= count.
void row_major_means_and_sds(std::span<const float> A, std::size_t row_stride, int count, int N,
                             std::span<float> AVG, std::span<float> SD, ColumnSums& running);

// Sorts A(1..N) in place: MODE 2 descending, otherwise ascending, in the
// order of the exchange sort.
void QRSORT(std::span<float> A, int N, int MODE);

// The PERCNT point of the values of A(1..N); WORK receives the used values,
// sorted ascending, and NUM their number.
void PRCNTL(records::Io& io, int LUNOUT, std::span<const float> A, std::span<const Flag> MASK,
            int N, bool USEMSK, float PERCNT, float& PVAL, int& NUM, std::span<float> WORK);

// The five statistics of the span IYFST..IYLST (A(1) is year IYFST), the
// STATS record and its trace lines; WORK(1..5) receive AVG, SD, RMED, PLOW,
// PHI and later elements keep sorted values.
void STATS(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, bool USEMSK,
           int IYFST, int IYLST, int I343, int LUNOUT, int& NUM, std::span<float> WORK);

// What one STATS call leaves for the next on a growing series: the values
// its percentiles copied, with their trace lines, and the same values
// sorted. The forecast engine calls STATS at every origin on the same
// series with one more year; such a call then formats only the lines of
// the values added since and inserts those values into the kept order. A
// memo that does not fit the values (another series, a changed value) is
// simply made afresh, so results never depend on it.
struct StatsMemo {
  TransferMemo transfer;        // the values as copied, in slot order, and their lines
  std::vector<float> unsorted;  // the values last sorted, in slot order
  std::vector<float> sorted;    // the same, sorted ascending
  // The present values the mean last summed, and their running sum.
  std::vector<float> present;
  float present_sum = 0.0f;
  std::vector<float> scratch;  // room for the next call's present values
};

// STATS exactly as above, sorting with the help of `memo` and updating it.
void STATS(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, bool USEMSK,
           int IYFST, int IYLST, int I343, int LUNOUT, int& NUM, std::span<float> WORK,
           StatsMemo& memo);

}  // namespace wolb2
