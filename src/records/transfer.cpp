// The layout walk for writing and reading, and list output.
#include "records/transfer.h"

#include <algorithm>

#include "records/edit_out.h"

namespace wolb2::records::detail {
namespace {

const char* item_name(Edit::Kind k) {
  switch (k) {
    case Edit::Kind::Integer:
      return "an integer item (Iw)";
    case Edit::Kind::Fixed:
      return "a real item (Fw.d)";
    case Edit::Kind::Exponent:
      return "a real item (Ew.d)";
    case Edit::Kind::General:
      return "a real item (Gw.d)";
    case Edit::Kind::Alpha:
      return "a text item (Aw)";
    default:
      return "an item";
  }
}

const char* kind_name(Value::Kind k) {
  return k == Value::Kind::Integer ? "an integer" : k == Value::Kind::Real ? "a real" : "a text";
}

[[noreturn]] void mismatch(const Layout& layout, const Edit& e, const char* what) {
  throw LayoutFault{std::string(item_name(e.kind)) + " of the layout \"" + std::string(layout.text()) +
                    "\" was given " + what};
}

[[noreturn]] void left_over(const Layout& layout) {
  throw LayoutFault{"values are left over and the part of the layout \"" + std::string(layout.text()) +
                    "\" taken again has no data item"};
}

void edit_value(const Layout& layout, const Edit& e, const Value& v, RecordBuffer& record) {
  switch (e.kind) {
    case Edit::Kind::Integer:
      if (v.kind() != Value::Kind::Integer) mismatch(layout, e, kind_name(v.kind()));
      return edit::integer(record.extend(static_cast<std::size_t>(e.width)), e.width, v.integer());
    case Edit::Kind::Fixed:
    case Edit::Kind::Exponent:
    case Edit::Kind::General: {
      if (v.kind() != Value::Kind::Real) mismatch(layout, e, kind_name(v.kind()));
      char* field = record.extend(static_cast<std::size_t>(e.width));
      if (e.kind == Edit::Kind::Fixed) return edit::fixed(field, e.width, e.digits, v.real());
      if (e.kind == Edit::Kind::Exponent) return edit::exponent(field, e.width, e.digits, v.real());
      return edit::general(field, e.width, e.digits, v.real());
    }
    case Edit::Kind::Alpha: {
      if (v.kind() != Value::Kind::Text) mismatch(layout, e, kind_name(v.kind()));
      const std::string_view a = v.text();
      const int width = e.width > 0 ? e.width : static_cast<int>(a.size());
      return edit::text(record.extend(static_cast<std::size_t>(width)), width, a);
    }
    default:
      return;
  }
}

}  // namespace

void RecordBuffer::grow(std::size_t need) {
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 256);
  while (capacity < need) capacity *= 2;
  auto data = std::make_unique<char[]>(capacity);
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void write_records(const Layout& layout, std::span<const Value> values, RecordBuffer& record,
                   RecordSink& sink) {
  if (layout.has_exponent_without_digits())
    throw LayoutFault{"Ew.0 and Gw.0 cannot be written (layout \"" + std::string(layout.text()) + "\")"};
  const std::vector<Edit>& edits = layout.edits();
  const std::size_t end = edits.size();
  std::size_t next = 0;  // the next value
  record.clear();
  for (std::size_t i = 0;;) {
    if (i == end) {  // the final ")"
      if (next == values.size()) break;
      if (!layout.restart_has_data_item()) left_over(layout);
      sink.put(record.view());
      record.clear();
      i = layout.restart();
      continue;
    }
    const Edit& e = edits[i++];
    switch (e.kind) {
      case Edit::Kind::Text:
        record.append(layout.quoted(e));
        continue;
      case Edit::Kind::Skip:
        record.blanks(static_cast<std::size_t>(e.width));
        continue;
      case Edit::Kind::NextRecord:
        sink.put(record.view());
        record.clear();
        continue;
      case Edit::Kind::StopMark:
        if (next == values.size()) break;
        continue;
      default:
        if (next == values.size()) break;
        edit_value(layout, e, values[next++], record);
        continue;
    }
    break;  // the list is exhausted at a data item or a stop mark
  }
  sink.put(record.view());
}

void list_records(std::span<const Value> values, RecordBuffer& record, RecordSink& sink) {
  record.clear();
  record.blanks(1);
  for (const Value& v : values) {
    std::size_t width;
    switch (v.kind()) {
      case Value::Kind::Integer:
        width = edit::LIST_INTEGER_WIDTH;
        break;
      case Value::Kind::Real:
        width = edit::LIST_REAL_WIDTH;
        break;
      default:
        width = v.text().size();
        break;
    }
    if (record.size() + width > LIST_COLUMNS && record.size() > 1) {
      sink.put(record.view());
      record.clear();
      record.blanks(1);
    }
    switch (v.kind()) {
      case Value::Kind::Integer:
        edit::integer(record.extend(width), static_cast<int>(width), v.integer());
        break;
      case Value::Kind::Real:
        edit::list_real(record.extend(width), v.real());
        break;
      default: {
        // A text longer than a whole record goes on over as many records as it needs.
        std::string_view a = v.text();
        while (record.size() + a.size() > LIST_COLUMNS) {
          const std::size_t room = LIST_COLUMNS - record.size();
          record.append(a.substr(0, room));
          a.remove_prefix(room);
          sink.put(record.view());
          record.clear();
          record.blanks(1);
        }
        record.append(a);
        break;
      }
    }
  }
  sink.put(record.view());
}

ReadOutcome read_records(const Layout& layout, std::span<const Item> items, RecordSource& source) {
  if (layout.has_text())
    throw LayoutFault{"quoted text in the layout \"" + std::string(layout.text()) + "\" used for reading"};
  ReadOutcome out;
  std::string_view record;
  if (!source.next(record)) {
    out.result = ReadResult::end_of_file;
    return out;
  }
  const std::vector<Edit>& edits = layout.edits();
  const std::size_t end = edits.size();
  std::size_t next = 0;    // the next item
  std::size_t column = 0;  // 0-based
  // The columns of a w-column field that the record holds.
  const auto field_at = [&](std::size_t width) {
    return column < record.size() ? record.substr(column, width) : std::string_view();
  };
  for (std::size_t i = 0;;) {
    if (i == end) {
      if (next == items.size()) break;
      if (!layout.restart_has_data_item()) {
        throw LayoutFault{"items are left over and the part of the layout \"" + std::string(layout.text()) +
                          "\" taken again has no data item"};
      }
      if (!source.next(record)) {
        out.result = ReadResult::end_of_file;
        return out;
      }
      column = 0;
      i = layout.restart();
      continue;
    }
    const Edit& e = edits[i++];
    if (e.kind == Edit::Kind::Skip) {
      column += static_cast<std::size_t>(e.width);
      continue;
    }
    if (e.kind == Edit::Kind::NextRecord) {
      if (!source.next(record)) {
        out.result = ReadResult::end_of_file;
        return out;
      }
      column = 0;
      continue;
    }
    if (next == items.size()) break;  // a data item or a stop mark with no item left
    if (e.kind == Edit::Kind::StopMark) continue;
    const Item& item = items[next];
    std::size_t width = static_cast<std::size_t>(e.width);
    edit::InputFault fault = edit::InputFault::none;
    switch (e.kind) {
      case Edit::Kind::Integer: {
        if (item.kind() != Item::Kind::Integer) mismatch(layout, e, "an item that is not an integer");
        std::int32_t v = 0;
        fault = edit::read_integer(field_at(width), v);
        if (fault == edit::InputFault::none) item.integer() = v;
        break;
      }
      case Edit::Kind::Fixed:
      case Edit::Kind::Exponent:
      case Edit::Kind::General: {
        if (item.kind() != Item::Kind::Real) mismatch(layout, e, "an item that is not a real");
        float v = 0;
        fault = edit::read_real(field_at(width), e.digits, v);
        if (fault == edit::InputFault::none) item.real() = v;
        break;
      }
      default: {  // Alpha
        if (item.kind() != Item::Kind::Text) mismatch(layout, e, "an item that is not a text");
        if (width == 0) width = item.text().size();
        edit::read_text(field_at(width), static_cast<int>(width), item.text());
        break;
      }
    }
    if (fault != edit::InputFault::none) {
      out.result = ReadResult::error;
      out.fault = fault;
      out.column = column + 1;
      out.width = static_cast<int>(width);
      out.field = std::string(field_at(width));
      return out;
    }
    ++next;
    column += width;
  }
  return out;
}

}  // namespace wolb2::records::detail
