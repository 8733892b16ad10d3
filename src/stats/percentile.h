// Inside the statistics: the steps of PRCNTL that its faster forms share
// (span_values.h): its trace lines, the check of the fraction, and reading
// the percentile off the sorted values.
#pragma once

#include <span>

#include "records/records.h"

namespace wolb2::stats {

// The layouts of PRCNTL's three trace lines, in the order it writes them.
struct PercentileLines {
  const records::Layout& called;
  const records::Layout& calling_trnsfr;
  const records::Layout& calling_qrsort;
};
const PercentileLines& percentile_lines();

// A fraction outside 0..1 (or not a number) writes PRCNTL's error line and
// stops the run.
void check_fraction(records::Io& io, float PERCNT);

// The PERCNT point of the NUM values sorted ascending in WORK, by linear
// interpolation between neighbours.
float read_percentile(std::span<const float> WORK, int NUM, float PERCNT);

// True when every value orders the same way in any sort: no not-a-number
// and no negative zero (which compares equal to zero but prints and
// interpolates differently).
bool plainly_ordered(std::span<const float> a);

}  // namespace wolb2::stats
