// Inside the statistics: the values of a span as the percentile routine
// copies them into its work area, taken once for all the percentiles that
// copy the same values.
//
// PRCNTL copies the present values of its span into the work area
// (TRNSFR's mask mode, one trace line per value) and sorts them. The three
// percentiles of one STATS call copy and sort the very same values; at
// successive forecast origins the span is the one of the origin before and
// one year more. SpanValues holds the values in slot order, TRNSFR's lines
// for them (formatted ahead, see records::FormattedRecords) and the values
// sorted; take() keeps whatever the values held before share with the new
// ones, so that each value is copied, formatted into its line and put into
// order once. A percentile read off a SpanValues writes the lines, leaves
// NUM and the work area and gives the value that PRCNTL gives.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "records/records.h"

namespace wolb2::stats {

class SpanValues {
 public:
  // The present values of A(1..N) (MASK true), in slot order, as TRNSFR
  // copies them into an area of `room` elements: the values after the
  // first `room` are not copied. Where the values held before are the
  // first values now, bit for bit, their lines and their order are kept.
  void take(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
            std::size_t room);

  // The number of values copied: TRNSFR's NUM.
  int count() const { return static_cast<int>(values_.size()); }
  // Whether the copy took every present value of the span (the room was
  // enough), and then the values' running sum in slot order, as GETMN
  // forms it.
  bool complete() const { return complete_; }
  float sum() const { return sums_.empty() ? 0.0f : sums_.back(); }

  // TRNSFR's lines for the copy, on LUNOUT.
  void write_copy(records::Io& io, int LUNOUT) const;
  // The values as QRSORT sorts them ascending.
  std::span<const float> sorted() const { return sorted_; }

 private:
  std::vector<float> values_;  // in slot order
  std::vector<float> sums_;    // sums_[i]: the running sum of values_[0..i]
  std::vector<float> sorted_;  // values_ as QRSORT sorts them
  // values_ are plainly ordered, so that sorted_ can take more values by
  // insertion and stay in the order any sort gives.
  bool insertable_ = false;
  bool complete_ = false;
  records::FormattedRecords lines_;  // TRNSFR's first line, then one line per value
  std::vector<float> taken_;         // room for the values of the next take()
};

// PRCNTL(io, LUNOUT, A, MASK, N, true, PERCNT, PVAL, NUM, WORK) for the span
// whose values `values` took with room WORK.size(): the same lines, PVAL,
// NUM and work area.
void percentile_of(records::Io& io, int LUNOUT, const SpanValues& values, float PERCNT, float& PVAL,
                   int& NUM, std::span<float> WORK);

}  // namespace wolb2::stats
