// The layout walk for writing and reading, and list output.
#include "records/transfer.h"

#include <algorithm>

#include "records/edit_out.h"

namespace wolb2::records::detail {
namespace {

// Moves one cursor over a layout's edits and another over the values or items. Writing fills a
// record obtained from the sink and hands back its length; reading steps a column position through
// records taken from the source. When the edits run out with data left, both go on in a new record
// from the layout's restart point, and once the data are used up both stop at the next data item
// or stop mark. List output has no layout and breaks records by width alone. Layout errors are
// thrown as LayoutFault, while bad fields and end of file are returned.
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

// Used by both walks; a real given to I5 reads: an integer item (Iw) of the layout "(I5)" was
// given a real. It does not return, so callers go straight on to use the value as the kind they
// tested for.
[[noreturn]] void mismatch(const Layout& layout, const Edit& e, const char* what) {
  throw LayoutFault{std::string(item_name(e.kind)) + " of the layout \"" +
                    std::string(layout.text()) + "\" was given " + what};
}

[[noreturn]] void left_over(const Layout& layout) {
  throw LayoutFault{"values are left over and the part of the layout \"" +
                    std::string(layout.text()) + "\" taken again has no data item"};
}

// Copies a short text in one block: both the layout's text pool and the
// record have the write slack after their ends.
inline void copy_text(char* to, std::string_view text) {
  // The fixed-size copy may write bytes past the text. The caller advances only by the text's
  // length, so the next edit overwrites them or they fall outside the length given to end_record.
  if (text.size() <= edit::WRITE_SLACK) {
    std::memcpy(to, text.data(), edit::WRITE_SLACK);
  } else {
    std::memcpy(to, text.data(), text.size());
  }
}

}  // namespace

// Doubles from at least 256, so a first need of 1000 gives 1024. Pointers handed out earlier by
// extend are invalid afterwards, since the storage moves.
void RecordBuffer::grow(std::size_t need) {
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 256);
  while (capacity < need) capacity *= 2;
  auto data = std::make_unique<char[]>(capacity);
  // The old storage must be copied before the move below frees it; on the first growth there is
  // none to copy.
  if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void write_records(const Layout& layout, std::span<const Value> values, RecordSink& sink) {
  // Tested before begin_record, so this fault leaves the sink untouched. A fault found later in
  // the walk leaves the current record begun but not ended, with earlier records already handed
  // over.
  if (layout.has_exponent_without_digits())
    throw LayoutFault{"Ew.0 and Gw.0 cannot be written (layout \"" + std::string(layout.text()) +
                      "\")"};
  // No record of this transfer is longer than one pass of the layout, with
  // every text for a bare A in it.
  std::size_t columns = layout.pass_columns();
  // Adds every text, also those that go to an A with a width, so this is an upper bound and not
  // the exact length.
  if (layout.has_bare_text())
    for (const Value& v : values)
      if (v.kind() == Value::Kind::Text) columns += v.text().size();
  const Edit* const first = layout.edits().data();
  const Edit* const end = first + layout.edits().size();
  const Value* next = values.data();  // the next value
  const Value* const last = next + values.size();
  char* record = sink.begin_record(columns);
  char* p = record;
  for (const Edit* e = first;;) {
    if (e == end) {  // the final ")"
      // With two data items in the layout, four values end here after the second record; five
      // start a third record and end at its second data item.
      if (next == last) break;
      // Without a data item in the repeated part no value would ever be taken, and the loop would
      // write records without end.
      if (!layout.restart_has_data_item()) left_over(layout);
      sink.end_record(static_cast<std::size_t>(p - record));
      record = p = sink.begin_record(columns);
      e = first + layout.restart();
      continue;
    }
    // One dispatch per edit; a data item with no value left ends the walk.
    switch (e->kind) {
      case Edit::Kind::Text:
        copy_text(p, layout.quoted(*e));
        p += e->text_length;
        ++e;
        continue;
      case Edit::Kind::Skip:
        std::memset(p, ' ', static_cast<std::size_t>(e->width));
        p += e->width;
        ++e;
        continue;
      case Edit::Kind::NextRecord:
        sink.end_record(static_cast<std::size_t>(p - record));
        record = p = sink.begin_record(columns);
        ++e;
        continue;
      case Edit::Kind::StopMark:
        // Leaves the switch, and then the loop, so that text after the mark is not written once
        // the values are used up.
        if (next == last) break;
        ++e;
        continue;
      case Edit::Kind::Integer:
        // This test must precede the kind test, because next may not be dereferenced at last. Text
        // before the item is already out: ('A=',I5,'B=',I5) with one value still writes B=.
        if (next == last) break;
        if (next->kind() != Value::Kind::Integer) mismatch(layout, *e, kind_name(next->kind()));
        edit::integer(p, e->width, next->integer());
        p += e->width;
        ++next;
        ++e;
        continue;
      case Edit::Kind::Fixed:
        if (next == last) break;
        if (next->kind() != Value::Kind::Real) mismatch(layout, *e, kind_name(next->kind()));
        edit::fixed(p, e->width, e->digits, next->real());
        p += e->width;
        ++next;
        ++e;
        continue;
      case Edit::Kind::General:
        if (next == last) break;
        if (next->kind() != Value::Kind::Real) mismatch(layout, *e, kind_name(next->kind()));
        edit::general(p, e->width, e->digits, next->real());
        p += e->width;
        ++next;
        ++e;
        continue;
      case Edit::Kind::Exponent:
        if (next == last) break;
        if (next->kind() != Value::Kind::Real) mismatch(layout, *e, kind_name(next->kind()));
        edit::exponent(p, e->width, e->digits, next->real());
        p += e->width;
        ++next;
        ++e;
        continue;
      case Edit::Kind::Alpha: {
        if (next == last) break;
        if (next->kind() != Value::Kind::Text) mismatch(layout, *e, kind_name(next->kind()));
        const std::string_view a = next->text();
        // Width 0 is a bare A, which takes exactly the text's length; the room for it was added to
        // columns above.
        const int width = e->width > 0 ? e->width : static_cast<int>(a.size());
        edit::text(p, width, a);
        p += width;
        ++next;
        ++e;
        continue;
      }
    }
    break;  // the list is exhausted at a data item or a stop mark
  }
  sink.end_record(static_cast<std::size_t>(p - record));
}

void list_records(std::span<const Value> values, RecordSink& sink) {
  char* record = sink.begin_record(LIST_COLUMNS);
  char* p = record;
  *p++ = ' ';
  const auto new_record = [&] {
    sink.end_record(static_cast<std::size_t>(p - record));
    record = p = sink.begin_record(LIST_COLUMNS);
    *p++ = ' ';
  };
  for (const Value& v : values) {
    // Counts the leading blank, so it is at least 1, and 1 means that the record holds nothing
    // else yet.
    const std::size_t used = static_cast<std::size_t>(p - record);
    switch (v.kind()) {
      case Value::Kind::Integer:
        // A number is never split: if its full width does not fit, it moves to a new record.
        if (used + edit::LIST_INTEGER_WIDTH > LIST_COLUMNS) new_record();
        edit::integer(p, edit::LIST_INTEGER_WIDTH, v.integer());
        p += edit::LIST_INTEGER_WIDTH;
        break;
      case Value::Kind::Real:
        if (used + edit::LIST_REAL_WIDTH > LIST_COLUMNS) new_record();
        edit::list_real(p, v.real());
        p += edit::LIST_REAL_WIDTH;
        break;
      default: {
        std::string_view a = v.text();
        // A record holding only its blank is kept, as a new one would offer no more room. A text
        // of 2500 is then split into 1023, 1023 and 454 characters.
        if (used + a.size() > LIST_COLUMNS && used > 1) new_record();
        // A text longer than a whole record goes on over as many records as it needs.
        while (static_cast<std::size_t>(p - record) + a.size() > LIST_COLUMNS) {
          const std::size_t room = LIST_COLUMNS - static_cast<std::size_t>(p - record);
          std::memcpy(p, a.data(), room);
          p += room;
          a.remove_prefix(room);
          new_record();
        }
        std::memcpy(p, a.data(), a.size());
        p += a.size();
        break;
      }
    }
  }
  sink.end_record(static_cast<std::size_t>(p - record));
}

ReadOutcome read_records(const Layout& layout, std::span<const Item> items, RecordSource& source) {
  if (layout.has_text())
    throw LayoutFault{"quoted text in the layout \"" + std::string(layout.text()) +
                      "\" used for reading"};
  ReadOutcome out;
  std::string_view record;
  // One record is taken even when there are no items to read.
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
    // A field running past the record's end is cut short: width 5 at column 5 of a 7-character
    // record gives 2 characters. The test also keeps substr from throwing when the column is
    // beyond the end.
    return column < record.size() ? record.substr(column, width) : std::string_view();
  };
  for (std::size_t i = 0;;) {
    if (i == end) {
      if (next == items.size()) break;
      if (!layout.restart_has_data_item()) {
        throw LayoutFault{"items are left over and the part of the layout \"" +
                          std::string(layout.text()) + "\" taken again has no data item"};
      }
      // Items filled from earlier records keep their new values when the file ends here.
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
    // Skips and record changes are handled above, so a trailing NextRecord still takes a record
    // after the last item is filled, and can still meet end of file.
    if (next == items.size()) break;  // a data item or a stop mark with no item left
    if (e.kind == Edit::Kind::StopMark) continue;
    const Item& item = items[next];
    std::size_t width = static_cast<std::size_t>(e.width);
    edit::InputFault fault = edit::InputFault::none;
    switch (e.kind) {
      case Edit::Kind::Integer: {
        if (item.kind() != Item::Kind::Integer)
          mismatch(layout, e, "an item that is not an integer");
        std::int32_t v = 0;
        fault = edit::read_integer(field_at(width), v);
        // On a fault the item keeps its former value.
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
        // A bare A reads as many columns as the item itself holds.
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
      // May be shorter than width, since it has only the characters the record holds.
      out.field = std::string(field_at(width));
      return out;
    }
    ++next;
    column += width;
  }
  return out;
}

}  // namespace wolb2::records::detail
