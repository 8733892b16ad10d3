// Journals and placeholders (journal.h); their commit is Io's (io.cpp).
#include "records/journal.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace wolb2::records {

float placeholder(std::uint32_t tag) {
  // A signalling not-a-number: the quiet bit clear, the tag below it.
  return std::bit_cast<float>(0x7F800000u | (tag & (PLACEHOLDER_TAGS - 1)));
}

Placeholder placeholder_of(float value, std::uint32_t& tag) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) != 0x7F800000u) return Placeholder::none;
  const std::uint32_t payload = bits & (PLACEHOLDER_TAGS - 1);
  // Infinities and the plain not-a-number that arithmetic makes carry none.
  if (payload == 0) return Placeholder::none;
  tag = payload;
  // Quieted by arithmetic, or its sign changed: no longer the placeholder.
  return (bits & 0xFFC00000u) == 0x7F800000u ? Placeholder::exact : Placeholder::derived;
}

Journal::Journal() = default;
Journal::~Journal() = default;

void Journal::clear() {
  used_ = 0;
  ends_.clear();
  entries_.clear();
  deferred_.clear();
  files_.clear();
  unusable_ = false;
  full_ = false;
}

std::vector<std::uint32_t> Journal::placeholder_tags() const {
  std::vector<std::uint32_t> tags;
  for (const Deferred& d : deferred_) {
    for (const Value& v : d.values) {
      std::uint32_t tag = 0;
      if (v.kind() == Value::Kind::Real && placeholder_of(v.real(), tag) == Placeholder::exact)
        tags.push_back(tag);
    }
  }
  return tags;
}

void Journal::release() {
  clear();
  text_.reset();
  capacity_ = 0;
  std::vector<std::uint32_t>().swap(ends_);
  std::vector<Entry>().swap(entries_);
  std::vector<Deferred>().swap(deferred_);
}

void Journal::grow(std::size_t need) {
  // Record ends are kept in 32 bits.
  if (need > std::numeric_limits<std::uint32_t>::max() || need > limit_) {
    full_ = true;
    throw NotInJournal{"more records than the journal may hold"};
  }
  // A journal with a limit takes its room at once (it is used again and
  // again, and growing step by step would leave the steps behind).
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, std::size_t(1) << 16);
  while (capacity < need) capacity *= 2;
  if (limit_ != std::size_t(-1)) capacity = std::max(need, limit_);
  auto text = std::make_unique<char[]>(capacity);
  if (used_ != 0) std::memcpy(text.get(), text_.get(), used_);
  text_ = std::move(text);
  capacity_ = capacity;
}

void Journal::end_record(std::size_t length) {
  char* end = text_.get() + used_ + length;
  end[0] = '\r';
  end[1] = '\n';
  used_ += length + 2;
  ends_.push_back(static_cast<std::uint32_t>(used_));
  if (bytes() > limit_) {
    full_ = true;
    throw NotInJournal{"more records than the journal may hold"};
  }
}

}  // namespace wolb2::records
