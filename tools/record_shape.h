// The columns of a record as the program's layout writes it, and the tools'
// rules for reading its fields. The columns come from the layout itself
// (records::Layout), so a record is defined once, by the layout the program
// writes it with.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"  // XMISS: a value above it is missing
#include "records/records.h"

namespace wolb2::tools {

// A field of a result record as the file shows it. `text` is the field
// without its blanks (a leading zero put before a bare decimal point), and
// empty when the field holds no value: the overflow filler "****", the
// not-a-number filler "????", an infinity filled with its sign, or, in a
// forecast record, a value above the missing value (the missing markers).
struct Field {
  std::string text;
  double value = std::numeric_limits<double>::quiet_NaN();
  bool present() const { return !text.empty(); }
};

// One edit of a layout, with the columns it takes in a record.
struct Column {
  records::Edit::Kind kind;
  std::size_t first = 0;  // offset of its first column (0-based)
  std::size_t width = 0;
  int digits = 0;    // of a real edit: d
  std::string text;  // a quoted text of the layout
};

// The texts, skips and data items of one pass of `layout`, in order, each
// with the columns it takes (the result records, the trace lines and the
// input records have no other edits that take columns).
std::vector<Column> columns_of(const records::Layout& layout);

// A line that is not what it should be: what is wrong.
struct BadLine {
  std::string message;
  std::size_t line = 0;  // when it is not the line being read
  bool whole = false;    // the message names what it is about itself
};

class RecordShape {
 public:
  // One pass of `layout`; `name` says what the record is in messages ("the
  // START record", "the \"1ST LOOP\" trace line").
  RecordShape(std::string_view layout, std::string name);

  const std::string& name() const { return name_; }
  const std::string& layout() const { return layout_; }
  std::size_t items() const { return items_.size(); }
  const Column& item(std::size_t k) const { return columns_[items_[k]]; }
  // The columns of a record with the first `n` data items (the layout stops
  // at the first data item without a value).
  std::size_t length(std::size_t n) const;
  std::size_t length() const { return length(items()); }

  // Whether `line` has this shape with its first `n` data items: every text
  // of the layout in its place, skipped columns blank, every field written
  // as its edit writes (an integer, a real, or a filler), no column more.
  bool matches(std::string_view line, std::size_t n) const;
  bool matches(std::string_view line) const { return matches(line, items()); }
  // Whether `line` begins with the layout's leading text (its label).
  bool labelled(std::string_view line) const;

  // The raw columns of data item k.
  std::string_view raw(std::string_view line, std::size_t k) const;

 private:
  std::string name_, layout_;
  std::vector<Column> columns_;
  std::vector<std::size_t> items_;  // indexes of the data items in columns_
};

// A field without the blanks before and after it (the program pads its
// fields with blanks only).
std::string_view trim(std::string_view field);
// Text written by hand without the blanks and tabs before and after it.
std::string trimmed(std::string_view text);

// The tools' reading rules for the fields of a result record; `what` names
// the field in the message of a field that cannot be read.
Field integer_field(std::string_view raw, std::string_view what);
Field real_field(std::string_view raw, std::string_view what);
// A value of a forecast record: above the missing value it is missing.
Field value_field(std::string_view raw, std::string_view what);
std::string text_field(std::string_view raw);

// A number of a trace line as the program wrote it (I, F, E or G), or none
// for a filler.
std::optional<double> number(std::string_view raw);

}  // namespace wolb2::tools
