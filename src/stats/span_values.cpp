#include "stats/span_values.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "stats/percentile.h"
#include "stats/stats.h"
#include "stats/sums.h"
#include "transform/transform.h"

namespace wolb2::stats {

void SpanValues::take(records::Io& io, std::span<const float> A, std::span<const Flag> MASK, int N,
                      std::size_t room) {
  // The values TRNSFR copies: the present ones, until the room is full.
  const std::size_t n = slots_held(N, std::min(A.size(), MASK.size()));
  taken_.clear();
  complete_ = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!MASK[i]) continue;
    if (taken_.size() == room) {
      complete_ = false;
      break;
    }
    taken_.push_back(A[i]);
  }

  // The values held before that are the first values now, bit for bit.
  const std::size_t held = values_.size();
  std::size_t same = 0;
  const std::size_t k = std::min(held, taken_.size());
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  while (same < k && bits(values_[same]) == bits(taken_[same])) ++same;

  // Their order, when all of them are first now and they and the values
  // after them are plainly ordered: the kept order with the later values
  // inserted is then the order any sort gives, for equal plainly ordered
  // values have equal bits. Otherwise QRSORT itself.
  const std::span<const float> added = std::span<const float>(taken_).subspan(same);
  if (held > 0 && same == held && insertable_ && plainly_ordered(added)) {
    for (const float v : added)
      sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), v), v);
  } else {
    sorted_.assign(taken_.begin(), taken_.end());
    QRSORT(sorted_, static_cast<int>(sorted_.size()), 1);
    insertable_ = plainly_ordered(taken_);
  }

  // Their lines: a line is made of its count and its value only, so the
  // lines of the first values are the very same characters.
  const TransferLines& lines = transfer_lines();
  if (lines_.size() == 0) io.format(lines.called, {}, lines_);
  lines_.truncate(1 + same);
  for (std::size_t i = same; i < taken_.size(); ++i)
    io.format(lines.kept, {static_cast<int>(i + 1), taken_[i]}, lines_);

  // Their running sum, in slot order.
  sums_.resize(same);
  float sum = same == 0 ? 0.0f : sums_.back();
  for (const float v : added) {
    add_value(sum, v);
    sums_.push_back(sum);
  }
  values_.swap(taken_);
}

void SpanValues::write_copy(records::Io& io, int LUNOUT) const {
  records::Io::Routine scope(io, "TRNSFR");
  const TransferLines& lines = transfer_lines();
  io.write_formatted(LUNOUT, lines.called, lines_, 0, 1);
  io.write_formatted(LUNOUT, lines.kept, lines_, 1, lines_.size());
  io.write(LUNOUT, lines.count, {count()});
}

void percentile_of(records::Io& io, int LUNOUT, const SpanValues& values, float PERCNT, float& PVAL,
                   int& NUM, std::span<float> WORK) {
  records::Io::Routine scope(io, "PRCNTL");
  const PercentileLines& lines = percentile_lines();
  io.write(LUNOUT, lines.called);
  check_fraction(io, PERCNT);
  io.write(LUNOUT, lines.calling_trnsfr);
  values.write_copy(io, LUNOUT);
  NUM = values.count();
  io.write(LUNOUT, lines.calling_qrsort);
  // The values were taken with the room of WORK: they fit.
  std::copy(values.sorted().begin(), values.sorted().end(), WORK.begin());
  PVAL = read_percentile(WORK, NUM, PERCNT);
}

}  // namespace wolb2::stats
