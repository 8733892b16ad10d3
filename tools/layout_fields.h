// Where the data items of a layout lie in its record: the columns of each
// field, taken from the program's own layout strings by the walk that the
// output file's reader uses (columns_of), for tools that point at a field
// or place a value in it.
#pragma once

#include <string_view>
#include <vector>

#include "records/records.h"
#include "records/transfer.h"
#include "tools/record_shape.h"

namespace wolb2::tools {

// The columns of one data item, 1-based.
struct Span {
  int column = 1;
  int width = 0;
  int digits = 0;  // of a real field: the implied decimals
  int last() const { return column + width - 1; }
};

// The data items of one pass of a layout, in order.
inline std::vector<Span> spans_of(const records::Layout& layout) {
  std::vector<Span> spans;
  for (const Column& c : columns_of(layout)) {
    if (records::item_kind(c.kind))
      spans.push_back({static_cast<int>(c.first) + 1, static_cast<int>(c.width), c.digits});
  }
  return spans;
}

// The characters of a field that the record holds.
inline std::string_view field_text(std::string_view record, Span s) {
  const auto from = static_cast<std::size_t>(s.column - 1);
  if (from >= record.size()) return {};
  return record.substr(from, static_cast<std::size_t>(s.width));
}

// Reads one record with a layout through the record layer's own walk and
// field conversion: the values are the ones the program gets.
inline records::detail::ReadOutcome read_one(const records::Layout& layout,
                                             std::span<const records::Item> items,
                                             std::string_view record) {
  class OneRecord final : public records::detail::RecordSource {
   public:
    explicit OneRecord(std::string_view r) : record_(r) {}
    bool next(std::string_view& r) override {
      if (given_) return false;
      given_ = true;
      r = record_;
      return true;
    }

   private:
    std::string_view record_;
    bool given_ = false;
  };
  OneRecord source(record);
  return records::detail::read_records(layout, items, source);
}

}  // namespace wolb2::tools
