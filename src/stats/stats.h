// Statistics: mean, standard deviation, sorting, percentiles and the
// station statistics record. (The same statistics at successive forecast
// origins, carried from one origin to the next: origin_statistics.h.)
#pragma once

#include <span>

#include "records/records.h"

namespace wolb2 {

// The fewest values GETMN and GETSD take: with fewer they stop the run.
inline constexpr int GETMN_FEWEST_VALUES = 1;
inline constexpr int GETSD_FEWEST_VALUES = 2;

// Mean of A(1..N) (present slots only when USEMSK); stops the run when no
// value is used.
void GETMN(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float& AVG);

// Root mean square deviation of A(1..N) about AVG (divisor n); stops the run
// with fewer than two values.
void GETSD(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
           bool USEMSK, float AVG, float& SD);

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

}  // namespace wolb2
