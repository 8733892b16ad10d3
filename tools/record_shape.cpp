/*
 * A layout is turned into column positions, and these positions serve to test whether a line was
 * written by that layout and to cut its fields out. The caller first asks matches(), then takes a
 * data item with raw() and hands it to one of the free reading functions. integer_field,
 * real_field and value_field throw BadLine on text they can't read, while number() returns
 * nothing. A filler is no error in any of them: it gives a Field without text, or no number.
 */
#include "tools/record_shape.h"

#include <algorithm>
#include <charconv>

namespace wolb2::tools {

namespace {

using records::Edit;

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field written whole with one filler character: overflow "*", not a
// number "?", an infinity its sign.
bool filled(std::string_view t) {
  if (t.empty()) return false;
  const char c = t.front();
  if (c != '*' && c != '?' && c != '+' && c != '-') return false;
  // A lone "-" is refused here, though a lone "+", "*" or "?" passes.
  return std::all_of(t.begin(), t.end(), [c](char x) { return x == c; }) &&
         (c != '-' || t.size() > 1);
}

// An integer as Iw writes it (blanks then an optional minus and digits).
bool integer_form(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return digits(t);
}

// A real as Fw.d writes it: an optional minus, digits and one point.
bool fixed_form(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  const std::size_t point = t.find('.');
  if (point == std::string_view::npos) return false;
  const std::string_view whole = t.substr(0, point), fraction = t.substr(point + 1);
  // "5." and ".5" pass, "." and "-." don't. A second point falls into the fraction and fails the
  // digit test.
  return (whole.empty() || digits(whole)) && (fraction.empty() || digits(fraction)) &&
         !(whole.empty() && fraction.empty());
}

// A real as Ew.d or Gw.d writes it: the fixed form, or a fixed-form
// mantissa with an exponent "E+dd" or "E-dd" (or of three digits, "+ddd").
bool general_form(std::string_view t) {
  if (fixed_form(t)) return true;
  // Searching from the point on keeps a leading minus from being taken for the exponent's sign: in
  // "-0.1234+100" the point is at 2 and the exponent starts at 7. Without a point nothing is
  // found.
  const std::size_t e = t.find_first_of("E+-", t.find('.'));
  if (e == std::string_view::npos || e == 0) return false;
  std::string_view exponent = t.substr(e);
  if (exponent.front() == 'E') exponent.remove_prefix(1);
  if (exponent.empty() || (exponent.front() != '+' && exponent.front() != '-')) return false;
  return fixed_form(t.substr(0, e)) && digits(exponent.substr(1));
}

bool field_form(const Column& c, std::string_view raw) {
  const std::string_view t = trim(raw);
  switch (c.kind) {
    case Edit::Kind::Integer:
      // Of the fillers, an integer field can hold just the overflow one; "?" and the signs belong
      // to reals.
      return integer_form(t) || (filled(t) && t.front() == '*');
    case Edit::Kind::Fixed:
      return fixed_form(t) || filled(t);
    case Edit::Kind::Exponent:
    case Edit::Kind::General:
      return general_form(t) || filled(t);
    default:
      return true;  // a text: anything
  }
}

std::string describe(std::string_view what, std::string_view field) {
  return std::string(what) + " field \"" + std::string(field) + "\" is not a number";
}

}  // namespace

std::vector<Column> columns_of(const records::Layout& layout) {
  std::vector<Column> columns;
  std::size_t at = 0;
  for (const Edit& e : layout.edits()) {
    Column c{e.kind, at, 0, e.digits, {}};
    if (e.kind == Edit::Kind::Text) {
      // The text is copied because the constructor's Layout is a temporary, gone once the columns
      // are built.
      c.text = std::string(layout.quoted(e));
      c.width = c.text.size();
    } else if (e.kind == Edit::Kind::Skip || records::item_kind(e.kind)) {
      c.width = static_cast<std::size_t>(e.width);
    } else {
      continue;
    }
    at += c.width;
    columns.push_back(std::move(c));
  }
  return columns;
}

RecordShape::RecordShape(std::string_view layout, std::string name)
    : name_(std::move(name)), layout_(layout), columns_(columns_of(records::Layout(layout))) {
  for (std::size_t k = 0; k < columns_.size(); ++k)
    if (records::item_kind(columns_[k].kind)) items_.push_back(k);
}

std::size_t RecordShape::length(std::size_t n) const {
  // With all items, closing texts and skips count too. For I4, a two-character text and I4,
  // length(1) is 6, as the text before the second item is still written, and length(2) is 10.
  if (n >= items()) return columns_.empty() ? 0 : columns_.back().first + columns_.back().width;
  // A write with n values stops at data item n + 1.
  return item(n).first;
}

bool RecordShape::labelled(std::string_view line) const {
  if (columns_.empty() || columns_.front().kind != Edit::Kind::Text) return false;
  return line.substr(0, columns_.front().width) == columns_.front().text;
}

bool RecordShape::matches(std::string_view line, std::size_t n) const {
  if (line.size() != length(n)) return false;
  std::size_t seen = 0;
  for (const Column& c : columns_) {
    // The size test above puts the line's end on a column boundary, so no column is cut in half. A
    // column of zero width may still start at the end, where substr is valid.
    if (c.first >= line.size() && c.width > 0) break;
    const std::string_view raw = line.substr(c.first, c.width);
    if (c.kind == Edit::Kind::Text) {
      if (raw != c.text) return false;
    } else if (c.kind == Edit::Kind::Skip) {
      if (raw.find_first_not_of(' ') != std::string_view::npos) return false;
    } else {
      // Item n starts at the line's end, so this stop matters for an item of zero width, which the
      // test above lets through.
      if (seen++ == n) break;
      if (!field_form(c, raw)) return false;
    }
  }
  return true;
}

std::string_view RecordShape::raw(std::string_view line, std::size_t k) const {
  const Column& c = item(k);
  // substr would throw for a start beyond the end. The view returned points into `line`, which
  // must outlive it; k must be below items().
  if (c.first >= line.size()) return {};
  return line.substr(c.first, c.width);
}

Field integer_field(std::string_view raw, std::string_view what) {
  const std::string_view t = trim(raw);
  Field f;
  if (filled(t) && t.front() == '*') return f;
  long long v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops quietly at the first character it can't use, hence the check of the end
  // pointer. A blank field or a value too large for long long also throws.
  if (!integer_form(t) || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw BadLine{describe(what, raw)};
  f.text = std::string(t);
  f.value = static_cast<double>(v);
  return f;
}

Field real_field(std::string_view raw, std::string_view what) {
  const std::string_view t = trim(raw);
  Field f;
  if (filled(t)) return f;
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The form test refuses spellings from_chars would accept, such as "1E5" or "inf".
  if (!fixed_form(t) || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw BadLine{describe(what, raw)};
  // A bare point gets its leading zero, as tables expect.
  if (t.front() == '.')
    f.text.append("0").append(t);
  else if (t.substr(0, 2) == "-.")
    f.text.append("-0").append(t.substr(1));
  else
    f.text.assign(t);
  f.value = v;
  return f;
}

Field value_field(std::string_view raw, std::string_view what) {
  Field f = real_field(raw, what);
  // A value equal to XMISS is kept. Resetting the whole Field clears the text as well, so
  // present() turns false.
  if (f.present() && f.value > XMISS) f = Field{};
  return f;
}

std::string_view trim(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

std::string trimmed(std::string_view text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

std::string text_field(std::string_view raw) { return std::string(trim(raw)); }

std::optional<double> number(std::string_view raw) {
  std::string_view t = trim(raw);
  if (filled(t)) return std::nullopt;
  // The exponent of three digits has no letter: "0.1234+100".
  std::string spelled(t);
  // Starting at 1 skips the number's own sign. "0.1234+100" becomes "0.1234E+100", while "1.5E-03"
  // stays as it is.
  const std::size_t sign = spelled.find_first_of("+-", 1);
  if (sign != std::string::npos && spelled[sign - 1] != 'E') spelled.insert(sign, 1, 'E');
  double v = 0;
  const auto r = std::from_chars(spelled.data(), spelled.data() + spelled.size(), v);
  // Unreadable or out-of-range text gives the same empty result as a filler, so the caller can't
  // tell them apart.
  if (r.ec != std::errc() || r.ptr != spelled.data() + spelled.size()) return std::nullopt;
  return v;
}

}  // namespace wolb2::tools
