/*
 * Predicts how a run would fare from its input files alone and collects the problems as findings.
 * The control file is read through ControlReader, which fills the run's parameters and remembers
 * where each value stood. RunCheck then judges those values, the list counts, the output name, and
 * last the header and data files. The order matters: data files are judged only once the control
 * file that names them makes sense. The command prints the findings at the end and derives the
 * exit status from their counts.
 */
#include "tools/check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "driver/control.h"
#include "driver/run.h"
#include "input/input.h"
#include "records/channel.h"
#include "records/edit_in.h"
#include "records/records.h"
#include "records/result_records.h"
#include "records/transfer.h"
#include "tools/command.h"
#include "tools/files.h"
#include "tools/layout_fields.h"
#include "tools/series_rules.h"

namespace wolb2::tools {

namespace {

namespace fs = std::filesystem;
using records::Edit;
using records::Item;
using records::Layout;
using records::Value;

constexpr const char* TOOL = "wolb2-check";

// ---------------------------------------------------------------------------
// Records and their fields

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool all_blank(std::string_view t) { return std::all_of(t.begin(), t.end(), is_blank); }

// A file's records as the record layer reads them (LF or CR LF line ends,
// Ctrl-Z ends the file); nothing when it cannot be opened or read.
std::optional<std::vector<std::string>> records_of(const fs::path& path, int& error) {
  auto ch = records::detail::Channel::open_existing(path.string(), path, error);
  if (!ch) return std::nullopt;
  std::vector<std::string> records;
  for (std::string_view r; ch->next(r);) records.emplace_back(r);
  // The loop ends both at the end of the file and on a failed read; the error code tells them
  // apart. A list cut short by a failure is dropped, so it cannot pass for a short file.
  if (ch->read_error() != 0) {
    error = ch->read_error();
    return std::nullopt;
  }
  return records;
}

// A real as its field reads: the shortest digits that give the stored value.
std::string reads_as(float v) {
  // Fixed notation of a float fits in 64 characters: the largest has 39 digits before the point,
  // and the tiniest need fewer than 50 after it. to_chars writes no terminating zero, so the
  // string ends at r.ptr.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Text from a file in a message: shown safely, and a long one cut.
std::string in_quotes(std::string_view text) {
  constexpr std::size_t LONGEST = 60;
  // The limit counts bytes before escaping, so the quoted text can come out longer than 60
  // characters.
  const bool cut = text.size() > LONGEST;
  return '"' + records::printable(text.substr(0, LONGEST), records::NonAscii::escaped) +
         (cut ? "...\"" : "\"");
}

std::string columns(Span s) {
  return s.width == 1 ? "column " + std::to_string(s.column)
                      : "columns " + std::to_string(s.column) + "-" + std::to_string(s.last());
}

// Text from a field that a whole number without a decimal point fills.
bool whole_number_without_point(std::string_view field) {
  const std::string t = trimmed(field);
  if (t.empty() || t.find('.') != std::string::npos) return false;
  return std::none_of(t.begin(), t.end(),
                      [](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; });
}

// The unread text around column `c` of a record: the run of non-blank
// characters that holds it.
Span token_at(std::string_view record, int c) {
  // Column c must lie inside the record. In "AB 12.5 C", column 5 widens to columns 4 to 7, so the
  // result is column 4 with width 4.
  int b = c, e = c;
  while (b > 1 && !is_blank(record[static_cast<std::size_t>(b - 2)])) --b;
  while (e < static_cast<int>(record.size()) && !is_blank(record[static_cast<std::size_t>(e)])) ++e;
  return {b, e - b + 1};
}

std::string text_of(std::string_view record, Span s) { return std::string(field_text(record, s)); }

// A character of a number at column c: a digit, or a sign or point next to
// one. Columns the program does not read may hold labels (FROM, TO), but a
// digit there belongs to a value that stands off its columns, and a sign or
// point there is lost from the value beside it.
bool number_at(std::string_view record, int c) {
  // Columns outside the record count as blank, so a sign or point at either end can look at both
  // neighbours without a bounds test.
  const auto at = [&](int k) {
    return k >= 1 && k <= static_cast<int>(record.size()) ? record[static_cast<std::size_t>(k - 1)]
                                                          : ' ';
  };
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  const char ch = at(c);
  if (digit(ch)) return true;
  return (ch == '+' || ch == '-' || ch == '.') && (digit(at(c - 1)) || digit(at(c + 1)));
}

// The three extra bytes shift all columns of the first record. The callers therefore skip their
// column checks for it, which would only repeat this one cause in other words.
bool has_bom(long line, std::string_view record) {
  return line == 1 && record.substr(0, 3) == "\xEF\xBB\xBF";
}

// The BOM and the first tab of a record.
void check_characters(Findings& f, const std::string& file, long line, std::string_view record) {
  if (has_bom(line, record)) {
    f.error("byte-order mark", file, 1, 1,
            "the file begins with a UTF-8 byte-order mark (the bytes \\xEF\\xBB\\xBF), which the "
            "program reads as three characters of the first record: save the file without it "
            "(plain ASCII, or UTF-8 without BOM)");
  }
  // One finding per record is enough, because the first tab already displaces everything after it.
  const auto tab = record.find('\t');
  if (tab != std::string_view::npos) {
    f.error("tab", file, line, static_cast<long>(tab) + 1,
            "a tab character: the program counts columns and a tab is one column, so the "
            "fields after it are not where they look: replace the tab by blanks");
  }
}

// ---------------------------------------------------------------------------
// The control file

std::string clean_label(std::string_view label) {
  // Trims the label and drops one closing equals sign, so "NSTATS=" becomes NSTATS, the form that
  // value compares with.
  std::string s = trimmed(label);
  if (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// Puts the entry's number in place of the index: "FREQ(I)=" with I = 3 becomes FREQ(3).
std::string entry_name(std::string_view label, std::int32_t I) {
  std::string s = clean_label(label);
  const auto at = s.find("(I)");
  if (at != std::string::npos) s.replace(at, 3, "(" + std::to_string(I) + ")");
  return s;
}

// The word a record carries in its label columns, in capitals.
std::string label_word(std::string_view record) {
  // Skips leading blanks within the first seven columns and stops at the first other character
  // after the word begins, so "fildat(3)" gives FILDAT. Entries of one list thus share a word
  // whatever their index. A record that starts with a different sign gives an empty word.
  std::string w;
  for (std::size_t i = 0; i < std::min<std::size_t>(record.size(), 7); ++i) {
    const char c = record[i];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      w.push_back(c);
    } else if (c >= 'a' && c <= 'z') {
      w.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (!w.empty() || !is_blank(c)) {
      break;
    }
  }
  return w;
}

// Where a control value was read.
struct Place {
  long line = 0;
  Span span;
  std::string name;  // IVAR, FILDAT(3), ...
  std::string text;  // the field as it stands
};

// A counted list of the control file: its count and the lines of its
// entries.
struct ControlList {
  std::string count_name;  // NSTATS, NFREQ, NSTA
  std::string entry_name;  // what an entry is called in a message
  long count_line = 0;
  std::vector<long> lines;  // 1-based lines of the entries read
};

// Serves the control values to read_control_records and keeps a trail of them. That function calls
// value, entry and reject in the order of the records, and the values land directly in the
// caller's variables. Places are filed under the addresses of those variables, so the parameters
// must not move while the reader is in use.
class ControlReader {
 public:
  // Thrown once the reason is on record, either as a finding or in rejected_. RunCheck::run
  // catches it and still judges what was read up to there.
  struct Ended {};  // the run would stop here

  // The records are held by reference and must outlive the reader.
  ControlReader(Findings& f, std::string file, const std::vector<std::string>& records)
      : f_(f), file_(std::move(file)), records_(records) {}

  void value(const Layout& layout, const char* label, Item item) {
    if (next_ == records_.size()) {
      // The position reported is the line after the last one, where the absent record would have
      // stood.
      f_.error("end", file_, static_cast<long>(next_) + 1, 1,
               "the file ends before the " + clean_label(label) +
                   " record: the run stops here. Every record must be there, in order");
      throw Ended{};
    }
    const std::string name = clean_label(label);
    read(layout, {&name, 1}, {&item, 1});
    last_value_ = name;
    // These three counts open a list that the entries after them are added to. By now next_ has
    // moved past the count, so it is both the count's 1-based line and the 0-based index of the
    // first entry.
    if (name == "NSTATS" || name == "NFREQ" || name == "NSTA") {
      lists_.push_back({name,
                        name == "NSTATS"  ? "sub-period"
                        : name == "NFREQ" ? "FREQ"
                                          : "FILDAT",
                        static_cast<long>(next_),
                        {}});
    }
  }

  void entry(const Layout& layout, std::int32_t I, std::initializer_list<const char*> labels,
             std::initializer_list<Item> items) {
    // A counted value must have been read before the first entry, since back() on an empty list is
    // undefined.
    ControlList& list = lists_.back();
    if (next_ == records_.size()) {
      f_.error("end", file_, static_cast<long>(next_) + 1, 1,
               "the file ends after " + std::to_string(list.lines.size()) + " " + list.entry_name +
                   " records, but " + list.count_name + " asks for more: " +
                   "the run stops at the next record. Add the records, or lower " +
                   list.count_name);
      throw Ended{};
    }
    std::vector<std::string> names;
    for (const char* l : labels) names.push_back(entry_name(l, I));
    // Noted before the read, which advances next_. An entry that fails to convert is therefore
    // still part of the list.
    list.lines.push_back(static_cast<long>(next_) + 1);
    read(layout, names, {items.begin(), items.size()});
  }

  // Joins the text and integer parts of the message and leaves out other kinds. No finding is made
  // here: run reports the message only when no error found afterwards already explains the stop.
  [[noreturn]] void reject(std::initializer_list<Value> line) {
    std::ostringstream text;
    for (const Value& v : line) {
      if (v.kind() == Value::Kind::Text) {
        text << v.text();
      } else if (v.kind() == Value::Kind::Integer) {
        text << ' ' << v.integer();
      }
    }
    rejected_ = trimmed(text.str());
    throw Ended{};
  }

  // Null means that the value was never reached. The range checks rely on this to pass over
  // parameters that still hold their defaults.
  const Place* where(const void* item) const {
    const auto it = places_.find(item);
    return it == places_.end() ? nullptr : &it->second;
  }
  const std::vector<ControlList>& lists() const { return lists_; }
  const std::optional<std::string>& rejected() const { return rejected_; }
  const std::string& last_value() const { return last_value_; }
  std::size_t records_read() const { return next_; }

 private:
  // Gives the address of the variable behind an item. It is the same address that the checks later
  // ask for, such as &P_.IVAR, so a value is found without any lookup by name.
  static const void* target(const Item& item) {
    switch (item.kind()) {
      case Item::Kind::Integer:
        return &item.integer();
      case Item::Kind::Real:
        return &item.real();
      case Item::Kind::Text:
        break;
    }
    return &item.text();
  }

  void read(const Layout& layout, std::span<const std::string> names, std::span<const Item> items) {
    const std::string& record = records_[next_];
    // Advanced before anything can throw, so line is 1-based and records_read includes a record
    // that failed.
    const long line = static_cast<long>(++next_);
    check_characters(f_, file_, line, record);
    const std::vector<Span> spans = spans_of(layout);
    const auto outcome = read_one(layout, items, record);
    if (outcome.result == records::ReadResult::error) {
      // Finds the first field that ends at or after the failing column, or else the last field.
      // The name index is clamped separately, because a layout may have more fields than there are
      // names.
      std::size_t k = 0;
      while (k + 1 < spans.size() && spans[k].last() < static_cast<int>(outcome.column)) ++k;
      f_.error("not a number", file_, line, static_cast<long>(outcome.column),
               names[std::min(k, names.size() - 1)] + ": " + in_quotes(outcome.field) + " in " +
                   columns(spans[k]) + " is not a number (" +
                   records::edit::describe(outcome.fault) + "): the run stops here");
      throw Ended{};
    }
    // Places are filed only after the whole record has converted, so a value from a failed record
    // counts as not read.
    for (std::size_t k = 0; k < items.size(); ++k) {
      const Span s = spans[k];
      const std::string text = text_of(record, s);
      places_[target(items[k])] = {line, s, names[k], text};
      if (items[k].kind() == Item::Kind::Real && s.digits > 0 && whole_number_without_point(text)) {
        f_.warning(
            "no point", file_, line, s.column + static_cast<long>(text.find_first_not_of(" \t")),
            names[k] + " " + in_quotes(trimmed(text)) + " has no decimal point and reads as " +
                reads_as(items[k].real()) + " (its last digits are decimals): write " +
                trimmed(text) + ". or " + trimmed(text) + ".0");
      }
    }
    if (!has_bom(line, record)) check_columns(record, line, spans, names, items);
  }

  // Text where the layout reads nothing: the label columns may hold any
  // text, but not a value that runs into a field; after the last field
  // nothing is read.
  void check_columns(std::string_view record, long line, const std::vector<Span>& spans,
                     std::span<const std::string> names, std::span<const Item> items) {
    const int size = static_cast<int>(record.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      const Span s = spans[k];
      const bool numeric = items[k].kind() != Item::Kind::Text;
      // A number that begins in the label columns before its field.
      if (numeric && s.column > 1 && s.column - 1 <= size) {
        const char before = record[static_cast<std::size_t>(s.column - 2)];
        // A record may end just before the field, in which case the field counts as blank.
        const char first = s.column <= size ? record[static_cast<std::size_t>(s.column - 1)] : ' ';
        if ((std::isdigit(static_cast<unsigned char>(before)) || before == '.' || before == '-') &&
            !is_blank(first)) {
          f_.error("off its columns", file_, line, s.column - 1,
                   names[k] + ": the value begins before column " + std::to_string(s.column) +
                       ", so the program reads only " + in_quotes(trimmed(text_of(record, s))) +
                       " of it (" + columns(s) + "): move it right to begin in column " +
                       std::to_string(s.column));
        }
      }
      // Only the first field has the label columns in front of it, so only there can a blank field
      // mean that its value was written among the label.
      if (numeric && k == 0 && all_blank(text_of(record, s))) {
        // A value written in the label columns.
        const std::string area(
            record.substr(0, static_cast<std::size_t>(std::min(size, s.column - 1))));
        const auto word_end = area.find_first_of(" \t=");
        // The search starts after the label's first word, so digits within the name do not count:
        // in "I343 5" the digit found is the 5 in column 6. A label with no blank or equals sign
        // after it starts the search at its end and finds nothing.
        const auto digit = area.find_first_of(
            "0123456789", word_end == std::string::npos ? area.size() : word_end);
        if (digit != std::string::npos) {
          f_.error("off its columns", file_, line, static_cast<long>(digit) + 1,
                   names[k] + ": " + in_quotes(trimmed(area.substr(digit))) + " stands in column " +
                       std::to_string(digit + 1) + ", which is not read, and " + columns(s) +
                       " are blank, so the value reads as 0: move it to " + columns(s));
        }
      }
      const int after = s.last() + 1;
      // Adjoining fields may touch, so text that goes on into the next field's first column is not
      // an overrun.
      const bool next_is_field = k + 1 < items.size() && spans[k + 1].column == after;
      if (after <= size && !is_blank(record[static_cast<std::size_t>(after - 1)]) &&
          !is_blank(record[static_cast<std::size_t>(s.last() - 1)]) && !next_is_field) {
        const Span t = token_at(record, after);
        // Joins the run of characters at the field's last column with the one just after it, so
        // the message shows the value as it was written and not only the part that is read.
        const std::string whole = text_of(
            record,
            {token_at(record, s.last()).column, t.last() - token_at(record, s.last()).column + 1});
        if (!numeric) {
          // A shortened file name would lead to the wrong file or to none, so it is an error.
          // Other text that is cut is only a warning.
          const bool needed = names[k].rfind("FILDAT", 0) == 0 || names[k] == "FILHDR";
          f_.add(needed ? Severity::error : Severity::warning, "cut", file_, line, after,
                 names[k] + " " + in_quotes(trimmed(whole)) + " continues past column " +
                     std::to_string(s.last()) + " and is cut to " +
                     in_quotes(trimmed(text_of(record, s))) + ": it may have at most " +
                     std::to_string(s.width) + " characters from column " +
                     std::to_string(s.column) +
                     (needed ? "; rename the file to a shorter name" : ""));
        } else {
          f_.error("off its columns", file_, line, after,
                   names[k] + ": the value " + in_quotes(trimmed(whole)) +
                       " continues past column " + std::to_string(s.last()) + " and reads as " +
                       in_quotes(trimmed(text_of(record, s))) + ": it must stand within " +
                       columns(s));
        }
      }
    }
    // Nothing after the last field is read: a number there is lost.
    const int last = spans[items.size() - 1].last();
    for (int c = last + 1; c <= size; ++c) {
      if (!number_at(record, c)) continue;
      // A value that spills over the end of the last field was dealt with in the loop above.
      // Stopping here avoids a second finding for the same characters.
      if (c == last + 1 && !is_blank(record[static_cast<std::size_t>(last - 1)]))
        break;  // reported
      const Span t = token_at(record, c);
      f_.error("not read", file_, line, c,
               in_quotes(text_of(record, t)) + " in " + columns(t) + " is not read: after column " +
                   std::to_string(last) + " a control record holds nothing. Remove it");
      break;
    }
  }

  Findings& f_;
  std::string file_;
  // A reference to the caller's list, not a copy.
  const std::vector<std::string>& records_;
  std::size_t next_ = 0;
  // Keyed by the address of the variable that a field was read into.
  std::map<const void*, Place> places_;
  std::vector<ControlList> lists_;
  std::optional<std::string> rejected_;
  std::string last_value_;
};

// ---------------------------------------------------------------------------
// The run folder

// A data file as read: its records' years and the fields of the run's month.
struct DataRecord {
  long line = 0;
  std::int32_t year = 0;
  float month_value = 0.0f;
  std::string month_text;  // the month's field as it stands
};
struct DataFile {
  bool readable = false;
  int error = 0;                    // why it cannot be read
  std::string file;                 // as named in findings
  std::vector<DataRecord> records;  // the records that convert, in file order
  // Several stations may name the same file; this keeps its values from being reported once per
  // station.
  bool values_checked = false;      // the month's values have had their findings
};

// Checks one run folder. P_ is filled once from the control file and then drives all later steps,
// and data files are kept after their first reading. Each folder needs an object of its own,
// because the parameters and the file cache belong to a single run.
class RunCheck {
 public:
  RunCheck(const fs::path& dir, std::string prefix, Findings& f, CheckCounts& counts)
      : dir_(dir), prefix_(std::move(prefix)), f_(f), counts_(counts) {}

  void run() {
    const fs::path control = find_existing(dir_, CONTROL_FILE);
    const std::string file = name_of(control);
    int error = 0;
    const auto records = records_of(control, error);
    if (!records) {
      f_.error("no file", file, 1, 1,
               error == ENOENT
                   ? "there is no control file: wolb2 reads " + std::string(CONTROL_FILE) + " (" +
                         file + " under the run folder)"
                   : "the control file cannot be read: " + std::string(std::strerror(error)));
      return;
    }
    ++counts_.run_folders;
    ControlReader reader(f_, file, *records);
    bool complete = false;
    // An early stop is not the end of the check: P_ then holds the values up to that point, and
    // those are still worth judging.
    try {
      read_control_records(reader, P_);
      complete = true;
    } catch (const ControlReader::Ended&) {
    }
    // Taken after the reading, so the comparisons below see only what the value and list checks
    // add. Errors from the reading itself do not count here.
    const long errors_before = f_.errors();
    check_control_values(reader, file, complete);
    control_sound_ = f_.errors() == errors_before;
    const long errors_before_lists = f_.errors();
    check_lists(reader, file, *records);
    // A wrong count moves every later value: the files it names mean nothing.
    if (f_.errors() > errors_before_lists) return;
    // The run's own stop message is the last resort. When a range or count error has been found,
    // that finding says more about the cause.
    if (reader.rejected() && f_.errors() == errors_before) {
      const std::string& at = reader.last_value();
      f_.error("stop", file, static_cast<long>(reader.records_read()), 1,
               "the run stops after " + (at.empty() ? std::string("this record") : at) +
                   " with: " + *reader.rejected());
    }
    // Without all records the file names and counts may be unset, so no other file is opened.
    if (!complete) return;
    if (complete && reader.records_read() < records->size())
      check_after_last(file, *records, reader.records_read());
    check_output_file();
    check_stations(reader, file);
  }

 private:
  std::string name_of(const fs::path& p) const {
    // Works on the text of the path alone. A file below the folder is shown relative to it with
    // the prefix in front; one that lies outside is shown with its full path.
    const fs::path r = p.lexically_relative(dir_);
    return prefix_ + (r.empty() || *r.begin() == ".." ? p.string() : r.generic_string());
  }

  const Place* place(const ControlReader& r, const void* item) const { return r.where(item); }

  void at(const ControlReader& r, const std::string& file, const void* item, Severity s,
          const char* kind, const std::string& message) {
    const Place* p = place(r, item);
    // A value that was not read has no place, so a finding about it is dropped.
    if (!p) return;
    // Points at the first character of the value, or at the start of the field when it is blank.
    const auto first = p->text.find_first_not_of(" \t");
    f_.add(s, kind, file, p->line,
           p->span.column + (first == std::string::npos ? 0 : static_cast<long>(first)),
           p->name + " " +
               (trimmed(p->text).empty() ? "(blank, reads as 0)" : in_quotes(trimmed(p->text))) +
               ": " + message);
  }

  void check_control_values(const ControlReader& r, const std::string& file, bool complete) {
    const auto err = [&](const void* item, const char* kind, const std::string& m) {
      at(r, file, item, Severity::error, kind, m);
    };
    const auto warn = [&](const void* item, const char* kind, const std::string& m) {
      at(r, file, item, Severity::warning, kind, m);
    };
    if (r.where(&P_.IVAR) && (P_.IVAR < 1 || P_.IVAR > 5))
      err(&P_.IVAR, "range",
          "the variable code must be 1 to 5 (1 temperature, 2 precipitation, 3 pressure, 4 and 5 "
          "others): the run stops at the first station");
    if (r.where(&P_.MONTH) && (P_.MONTH < 1 || P_.MONTH > 12))
      err(&P_.MONTH, "range", "the month must be 1 to 12: the run stops at the first station");
    if (r.where(&P_.ILAST) && P_.IFIRST > P_.ILAST)
      err(&P_.ILAST, "range",
          "the forecast origins run from IFIRST - 1 (" + std::to_string(P_.IFIRST - 1) +
              ") to ILAST - 1 (" + std::to_string(P_.ILAST - 1) +
              "), and IFIRST is after ILAST: no forecast is made. Check both years and their "
              "columns (8-12)");
    if (r.where(&P_.NYWOLB) && P_.NYWOLB < 1)
      err(&P_.NYWOLB, "range", "the years forecast from each origin must be 1 or more");
    // The last year that can be fitted is the first origin. With IFIRST 1981 that is 1980, so
    // NFIRST may be 1980 at the latest.
    if (r.where(&P_.NFIRST) && P_.NFIRST > P_.IFIRST - 1)
      err(&P_.NFIRST, "range",
          "the first year wanted is after the first forecast origin IFIRST - 1 (" +
              std::to_string(P_.IFIRST - 1) + "): the series has no years to fit. Lower NFIRST");
    if (r.where(&P_.NSTATS) && (P_.NSTATS < 0 || P_.NSTATS > MAXSTATS))
      err(&P_.NSTATS, "range", "the number of sub-periods must be 0 to 5");
    // The count may already be out of range, so the loop is also bounded by the size of the arrays
    // it indexes.
    for (std::int32_t I = 1; I <= std::min(P_.NSTATS, MAXSTATS); ++I) {
      const auto i = static_cast<std::size_t>(I - 1);
      if (r.where(&P_.KLAST[i]) && P_.KFIRST[i] > P_.KLAST[i])
        err(&P_.KLAST[i], "range",
            "sub-period " + std::to_string(I) + " ends before it begins (" +
                std::to_string(P_.KFIRST[i]) + "): the run stops at its statistics");
    }
    if (r.where(&P_.NTREND) && P_.NTREND != 0 && P_.NTREND != 1 && P_.NTREND != 3)
      err(&P_.NTREND, "range",
          "NTREND must be 0 (no extra predictor), 1 (the five-year mean) or 3 (the reference "
          "series): the run stops");
    if (r.where(&P_.FACTOR) && P_.FACTOR == 0.0f)
      err(&P_.FACTOR, "range",
          "a factor of 0 makes every reading 0.0: write 1. to take the readings as they are");
    if (r.where(&P_.NFREQ) && (P_.NFREQ < 1 || P_.NFREQ > MAXFREQ))
      err(&P_.NFREQ, "range", "the number of frequencies must be 1 to 30: the run stops");
    for (std::int32_t I = 1; I <= std::min(P_.NFREQ, MAXFREQ); ++I) {
      const float& f = P_.FREQ[static_cast<std::size_t>(I - 1)];
      if (!r.where(&f)) continue;
      // The sign does not matter: a negative frequency has the same cosine, and its sine only
      // changes sign, so the fit gains no new column.
      const float a = std::fabs(f);
      std::string why;
      if (a == 0.0f) {
        why = "0 cycles per year gives a constant cosine (the intercept again) and a sine of 0";
      } else if (a == 0.5f) {
        why = "0.5 cycles per year alternates from year to year: its sine is 0 in every year";
      } else if (a == 1.0f) {
        why =
            "1 cycle per year repeats every year: its cosine is the intercept again and its sine 0";
      } else if (a > 0.5f) {
        // The alias is the distance to the nearest whole number: 0.75 cycles per year looks like
        // |0.75 - 1| = 0.25 in yearly values.
        why = "above 0.5 cycles per year a yearly series cannot tell it from " +
              reads_as(std::fabs(a - std::round(a))) + " cycles per year (aliasing)";
      } else {
        // Compares with earlier entries only, so of two equal frequencies just the later one is
        // reported. If several match, the message names the last of them.
        for (std::int32_t J = 1; J < I; ++J)
          if (std::fabs(P_.FREQ[static_cast<std::size_t>(J - 1)]) == a)
            why = "the same as FREQ(" + std::to_string(J) + "): the columns repeat each other";
      }
      if (!why.empty())
        warn(&f, "frequency",
             why +
                 "; the fit sets such columns aside. Use frequencies between 0 and 0.5, each once");
    }
    if (r.where(&P_.NSTA) && (P_.NSTA < 1 || P_.NSTA > MAXSTA))
      err(&P_.NSTA, "range", "the number of stations must be 1 to 350: the run stops");
    // After an early stop NSTA may be out of range or some names unread, so the names are looked
    // at only after a complete reading.
    if (!complete) return;
    for (std::int32_t I = 1; I <= P_.NSTA; ++I) {
      const std::string& name = P_.FILDAT[static_cast<std::size_t>(I - 1)];
      if (dos_name(name).empty())
        err(&name, "no file", "names no file: give the station's data file");
    }
    if (dos_name(P_.FILHDR).empty())
      err(&P_.FILHDR, "no file", "names no file: give the station header file");
  }

  // The counts of the lists against the records labelled like their
  // entries: records are taken by position, so a wrong count shifts every
  // later value.
  void check_lists(const ControlReader& r, const std::string& file,
                   const std::vector<std::string>& records) {
    for (const ControlList& list : r.lists()) {
      const std::int32_t count = list.count_name == "NSTATS"  ? P_.NSTATS
                                 : list.count_name == "NFREQ" ? P_.NFREQ
                                                              : P_.NSTA;
      // A negative count cannot match any number of records and has already been reported as out
      // of range.
      if (count < 0) continue;
      std::string label;
      const std::size_t first =
          static_cast<std::size_t>(list.count_line);  // 0-based index of the first entry
      if (!list.lines.empty()) label = label_word(records[first]);
      if (label.empty() && first < records.size()) {
        const std::string w = label_word(records[first]);
        // With a count of 0 no entry was read, so the next record itself must tell whether a list
        // follows. Only known entry words are accepted, since otherwise the ordinary record after
        // the count would be taken for an entry.
        if (count == 0 && (w == "FREQ" || w == "FILDAT" || w == "PERIOD" || w == "KFIRST"))
          label = w;
      }
      // Entries without a label give nothing to count by, so their list is passed over.
      if (label.empty()) continue;
      // Counts the unbroken run of records with this label. With NFREQ 3 and four FREQ records in
      // a row, n is 4 and the finding asks for NFREQ 4.
      std::size_t n = 0;
      while (first + n < records.size() && label_word(records[first + n]) == label) ++n;
      if (static_cast<long>(n) != count) {
        const Place* p = r.where(list.count_name == "NSTATS"  ? static_cast<const void*>(&P_.NSTATS)
                                 : list.count_name == "NFREQ" ? static_cast<const void*>(&P_.NFREQ)
                                                              : static_cast<const void*>(&P_.NSTA));
        if (!p) continue;
        f_.error("count", file, p->line, p->span.column,
                 list.count_name + " is " + std::to_string(count) + " but " + std::to_string(n) +
                     " " + label +
                     " records follow: the records are taken by position, so every value after "
                     "them is read from the wrong record. Set " +
                     list.count_name + " to " + std::to_string(n));
      }
    }
  }

  void check_after_last(const std::string& file, const std::vector<std::string>& records,
                        std::size_t read) {
    for (std::size_t i = read; i < records.size(); ++i) {
      // Blank lines at the end do no harm. The first other record is enough for one warning.
      if (all_blank(records[i])) continue;
      f_.warning("after the end", file, static_cast<long>(i) + 1, 1,
                 in_quotes(trimmed(records[i]).substr(0, 40)) +
                     " is not read: the control file ends with the MODEL record");
      return;
    }
  }

  void check_output_file() {
    std::string FNAME;
    MKFNAM(P_.IVAR, 2, P_.MONTH, 0, 4, FNAME);
    const fs::path out = dos_path(dir_, FNAME);
    std::error_code ec;
    // Asks about the name itself without following a link, so a link that points nowhere also
    // counts as existing. With the error code, a failed query gives no exception and counts as not
    // existing.
    if (fs::exists(fs::symlink_status(out, ec))) {
      f_.error("output exists", name_of(out), 1, 1,
               "the output file of this run exists already (left by an earlier run?): wolb2 stops "
               "without touching it. Remove it, or move it elsewhere");
    }
  }

  // ------------------------------------------------------------------------
  // Header and data files

  DataFile& data_file(const fs::path& path) {
    // The normalized path is the key, so two spellings such as A/../B and B share one entry.
    const std::string key = path.lexically_normal().string();
    auto it = data_files_.find(key);
    if (it != data_files_.end()) return it->second;
    // The entry is made before the file is opened, so a failure is remembered too and not tried
    // again. References to map elements stay valid when others are added, so the result can be
    // held while more files are read.
    DataFile& d = data_files_[key];
    d.file = name_of(path);
    const auto records = records_of(path, d.error);
    if (!records) return d;
    d.readable = true;
    static const Layout MONTHLY(MONTHLY_LAYOUT);
    const std::vector<Span> spans = spans_of(MONTHLY);
    const int last = spans.back().last();
    std::int32_t IYEAR = 0;
    std::array<float, 12> XMON{};
    // The items refer to IYEAR and XMON, so each read_one call overwrites them with the current
    // record.
    std::vector<Item> items = {Item(IYEAR)};
    for (float& x : XMON) items.emplace_back(x);
    std::optional<std::int32_t> previous;
    long previous_line = 0;
    // Keeps the index in range for a wrong month. The values picked then go unused, because
    // check_stations judges no series for such a month.
    const int m = std::clamp(P_.MONTH, 1, 12);
    for (std::size_t i = 0; i < records->size(); ++i) {
      const std::string& rec = (*records)[i];
      const long line = static_cast<long>(i) + 1;
      check_characters(f_, d.file, line, rec);
      // Skipped before conversion, as its year 0 would also set off the order check.
      if (all_blank(rec)) {
        f_.error("empty line", d.file, line, 1,
                 "an empty line reads as a record of the year 0: remove it");
        continue;
      }
      for (int c = last + 1; c <= static_cast<int>(rec.size()) && !has_bom(line, rec); ++c) {
        if (!number_at(rec, c)) continue;
        const Span t = token_at(rec, c);
        f_.error("not read", d.file, line, c,
                 in_quotes(text_of(rec, t)) + " in " + columns(t) +
                     " is not read: a data record ends with December in columns " +
                     std::to_string(spans.back().column) + "-" + std::to_string(last) +
                     ". A value that stands off its 9 columns is read in part, the rest is lost");
        break;
      }
      const auto outcome = read_one(MONTHLY, items, rec);
      if (outcome.result == records::ReadResult::error) {
        std::size_t k = 0;
        while (k + 1 < spans.size() && spans[k].last() < static_cast<int>(outcome.column)) ++k;
        // Field 0 is the year and field k is month k, so k serves directly as the month's number.
        f_.error("not a number", d.file, line, static_cast<long>(outcome.column),
                 std::string(k == 0 ? "the year " : month_name(static_cast<int>(k)) + " ") +
                     in_quotes(outcome.field) + " in " + columns(spans[k]) + " is not a number (" +
                     records::edit::describe(outcome.fault) + "): the run stops at this record");
        continue;
      }
      if (all_blank(field_text(rec, spans[0]))) {
        f_.error("blank year", d.file, line, 1,
                 "the year (columns 1-8) is blank and reads as 0: write the year");
        continue;
      }
      if (previous && IYEAR <= *previous) {
        f_.error("order", d.file, line, 1,
                 "the year " + std::to_string(IYEAR) + " does not come after " +
                     std::to_string(*previous) + " (line " + std::to_string(previous_line) +
                     "): the records must be in ascending order of years, one per year, and the "
                     "run stops here");
      }
      // Moves on even after an order error. For 1950, 1990, 1951, 1952 only 1951 is reported;
      // comparing with the highest year so far would report 1952 as well.
      previous = IYEAR;
      previous_line = line;
      // The month's value has index m - 1 among the twelve, but its text is field m, because the
      // year comes first.
      d.records.push_back({line, IYEAR, XMON[static_cast<std::size_t>(m - 1)],
                           std::string(field_text(rec, spans[static_cast<std::size_t>(m)]))});
    }
    return d;
  }

  void check_stations(const ControlReader& r, const std::string& control) {
    // A blank name has already been reported with the control values.
    if (dos_name(P_.FILHDR).empty()) return;
    const fs::path header = find_existing(dir_, P_.FILHDR);
    const std::string file = name_of(header);
    int error = 0;
    const auto records = records_of(header, error);
    if (!records) {
      at(r, control, &P_.FILHDR, Severity::error, "no file",
         error == ENOENT ? "no such file (" + file + " under the run folder, letter case aside)"
                         : "cannot be read: " + std::string(std::strerror(error)));
      return;
    }
    static const Layout HEADER(records::result::HEADER_COPY);
    const std::vector<Span> spans = spans_of(HEADER);
    static const char* const NAMES[] = {"the station number",     "the first year (NYFST)",
                                        "the last year (NYLST)",  "the first header real",
                                        "the second header real", "the third header real",
                                        "the station name"};
    // The limits are looked up by variable code and the fields by month, so both must be in range
    // before any series is judged.
    const bool known = P_.IVAR >= 1 && P_.IVAR <= 5 && P_.MONTH >= 1 && P_.MONTH <= 12;
    for (std::int32_t ISTA = 1; ISTA <= P_.NSTA; ++ISTA) {
      const auto h = static_cast<std::size_t>(ISTA - 1);
      // Stations are matched by position: header record ISTA belongs to FILDAT(ISTA).
      if (h >= records->size()) {
        f_.error("end", file, static_cast<long>(records->size()) + 1, 1,
                 "the header file ends after " + std::to_string(records->size()) +
                     " stations, but NSTA is " + std::to_string(P_.NSTA) +
                     ": the run stops here. Give one record per station, in the order of the "
                     "FILDAT records");
        return;
      }
      const std::string& rec = (*records)[h];
      const long line = static_cast<long>(h) + 1;
      check_characters(f_, file, line, rec);
      std::int32_t IDSTA = 0, NYFST = 0, NYLST = 0;
      float HDR1 = 0, HDR2 = 0, HDR3 = 0;
      std::string NAME(18, ' ');
      const std::array<Item, 7> items = {Item(IDSTA), Item(NYFST), Item(NYLST), Item(HDR1),
                                         Item(HDR2),  Item(HDR3),  Item(NAME)};
      // Done before the conversion, so a value that stands off its columns is reported even when
      // the record does not convert.
      if (!has_bom(line, rec)) check_unread(file, line, rec, spans, NAMES);
      const auto outcome = read_one(HEADER, items, rec);
      if (outcome.result == records::ReadResult::error) {
        std::size_t k = 0;
        while (k + 1 < spans.size() && spans[k].last() < static_cast<int>(outcome.column)) ++k;
        f_.error("not a number", file, line, static_cast<long>(outcome.column),
                 std::string(NAMES[k]) + " " + in_quotes(outcome.field) + " in " +
                     columns(spans[k]) + " is not a number (" +
                     records::edit::describe(outcome.fault) + "): the run stops at this station");
        // The run would stop here, but the check goes on with the next station so that one pass
        // finds as much as possible.
        continue;
      }
      // Fields 3 to 5 are the three header reals, the only ones in which a left-out point changes
      // the value.
      for (std::size_t k = 3; k < 6; ++k) {
        const std::string text = text_of(rec, spans[k]);
        if (spans[k].digits > 0 && whole_number_without_point(text)) {
          f_.warning("no point", file, line,
                     spans[k].column + static_cast<long>(text.find_first_not_of(" \t")),
                     std::string(NAMES[k]) + " " + in_quotes(trimmed(text)) +
                         " has no decimal point and reads as " + reads_as(items[k].real()) +
                         ": write " + trimmed(text) + ".0");
        }
      }
      ++counts_.stations;
      const std::string station = "station " + std::to_string(IDSTA) + " " + trimmed(NAME) + ": ";

      const std::string& FILDAT = P_.FILDAT[h];
      if (dos_name(FILDAT).empty()) continue;
      const fs::path path = find_existing(dir_, FILDAT);
      DataFile& d = data_file(path);
      if (!d.readable) {
        // Reported at the FILDAT entry in the control file, because that is where the name can be
        // corrected.
        at(r, control, &FILDAT, Severity::error, "no file",
           (d.error == ENOENT
                ? "no such file (" + name_of(path) + " under the run folder, letter case aside)"
                : name_of(path) + " cannot be read: " + std::strerror(d.error)) +
               ": the run stops at station " + std::to_string(ISTA));
        continue;
      }
      if (d.records.empty()) {
        f_.error("empty", d.file, 1, 1,
                 "the data file holds no record: the run stops at this station");
        continue;
      }
      // The first and last records in file order, not the lowest and highest years. In a file with
      // an order error the two can differ.
      const std::int32_t first = d.records.front().year, last = d.records.back().year;
      if (NYFST != first) {
        f_.error("header years", file, line, spans[1].column,
                 station + "the first year " + std::to_string(NYFST) +
                     " differs from the data file's first record, " + std::to_string(first) + " (" +
                     d.file + ":" + std::to_string(d.records.front().line) + ")" +
                     (NYFST > first ? ": the run drops the years before " + std::to_string(NYFST)
                                    : ": the years before the file's first record are missing") +
                     ". Write " + std::to_string(first) + " in columns 14-17");
      }
      if (NYLST != last) {
        f_.error("header years", file, line, spans[2].column,
                 station + "the last year " + std::to_string(NYLST) +
                     " differs from the data file's last record, " + std::to_string(last) + " (" +
                     d.file + ":" + std::to_string(d.records.back().line) + ")" +
                     (NYLST < last ? ": the run drops the years after " + std::to_string(NYLST)
                                   : ": the run stops at the end of the file") +
                     ". Write " + std::to_string(last) + " in columns 23-26");
      }
      for (const DataRecord& rec2 : d.records) {
        if (rec2.year < NYFST || rec2.year > NYLST) {
          f_.error("outside years", d.file, rec2.line, 1,
                   "the year " + std::to_string(rec2.year) + " lies outside the header's years " +
                       std::to_string(NYFST) + "-" + std::to_string(NYLST) + " (" + file + ":" +
                       std::to_string(line) + "): the run does not read it");
        }
      }
      // A wrong value in the control file would distort the series, and findings about it would
      // only hide the real cause.
      if (!known || !control_sound_) continue;
      std::vector<MonthReading> readings;
      for (const DataRecord& rec2 : d.records) readings.push_back({rec2.year, rec2.month_value});
      const Series s = assemble_series(P_, NYFST, NYLST, readings);
      if (!d.values_checked) {
        // The first station that names the file decides which of its years are judged.
        d.values_checked = true;
        check_values(d, s);
      }
      for (const SeriesFinding& sf : series_findings(P_, s, month_name(P_.MONTH))) {
        // A series longer than the program holds is a matter of NFIRST.
        const Place* nfirst = sf.kind == "span" ? r.where(&P_.NFIRST) : nullptr;
        if (nfirst) {
          f_.add(sf.severity, sf.kind, control, nfirst->line, nfirst->span.column,
                 "NFIRST: " + station + sf.message);
        } else {
          f_.add(sf.severity, sf.kind, file, line, 1, station + sf.message);
        }
      }
    }
    // Header records beyond NSTA.
    for (std::size_t h = static_cast<std::size_t>(std::max(P_.NSTA, 0)); h < records->size(); ++h) {
      if (all_blank((*records)[h])) continue;
      f_.warning("extra station", file, static_cast<long>(h) + 1, 1,
                 "NSTA is " + std::to_string(P_.NSTA) +
                     ", so this record and the ones after it are not read: raise NSTA and add "
                     "their FILDAT records, or remove them");
      break;
    }
  }

  // Header columns the layout does not read must be blank.
  template <std::size_t N>
  void check_unread(const std::string& file, long line, std::string_view rec,
                    const std::vector<Span>& spans, const char* const (&names)[N]) {
    int c = 1;
    // Visits the gap before each field, then with k equal to the number of fields the rest of the
    // record after the last one.
    for (std::size_t k = 0; k <= spans.size(); ++k) {
      const int end = k < spans.size() ? spans[k].column - 1 : static_cast<int>(rec.size());
      for (int col = c; col <= end && col <= static_cast<int>(rec.size()); ++col) {
        if (!number_at(rec, col)) continue;
        const Span t = token_at(rec, col);
        // The field the text mostly lies in, if any.
        int best = 0;
        std::size_t field = spans.size();
        for (std::size_t j = 0; j < spans.size(); ++j) {
          // The number of columns shared: a token in columns 16 to 19 and a field in 14 to 17
          // share 17 - 16 + 1 = 2. A result of 0 or less means that they do not meet, so best
          // stays 0 and no field is named.
          const int overlap =
              std::min(t.last(), spans[j].last()) - std::max(t.column, spans[j].column) + 1;
          if (overlap > best) best = overlap, field = j;
        }
        f_.error("not read", file, line, col,
                 field < spans.size()
                     ? std::string(names[field]) + " " + in_quotes(text_of(rec, t)) +
                           " runs into " + columns({col, 1}) +
                           ", which is not read: it must stand within " + columns(spans[field]) +
                           ", and reads as " + in_quotes(trimmed(text_of(rec, spans[field])))
                     : in_quotes(text_of(rec, t)) + " stands in " + columns(t) +
                           ", which the program does not read: remove it, or move it into its "
                           "field's columns");
        col = end;  // one finding per gap
      }
      if (k < spans.size()) c = spans[k].last() + 1;
    }
  }

  // The run's month in every record the run reads: blank fields, whole
  // numbers without a point, values that look like missing codes, and
  // readings at or above the limit.
  void check_values(const DataFile& d, const Series& s) {
    // Needs a variable code of 1 to 5, which the caller has tested.
    const float limit = VALMAX[static_cast<std::size_t>(P_.IVAR - 1)];
    const std::string month = month_name(P_.MONTH);
    char limit_text_[32];
    std::snprintf(limit_text_, sizeof limit_text_, "%.1f", static_cast<double>(limit));
    const std::string limit_text = limit_text_;
    int above = 0, counted = 0;
    const DataRecord* first_above = nullptr;
    std::vector<const DataRecord*> in_run;
    for (const DataRecord& r : d.records) {
      // Takes the records the way a sequential read would: skip up to the first year, then stop at
      // the last year or at the first record beyond it. Records after that point are not judged.
      if (r.year < s.IYFST) continue;
      if (r.year > s.IYLST) break;
      in_run.push_back(&r);
      if (r.year == s.IYLST) break;
    }
    std::vector<float> valid;
    // The plain readings that a suspicious value is compared with. Blank fields are left out,
    // since their 0.0 was never written by anyone.
    for (const DataRecord* r : in_run)
      if (r->month_value < limit && !all_blank(r->month_text)) valid.push_back(r->month_value);
    for (const DataRecord* r : in_run) {
      const std::string t = trimmed(r->month_text);
      // The year takes columns 1 to 8 and each month nine more, so month M starts in column 9 * M:
      // January in 9, March in 27. Leading blanks are then added.
      const long col = 9 * P_.MONTH +
                       static_cast<long>(r->month_text.find_first_not_of(" \t") == std::string::npos
                                             ? 0
                                             : r->month_text.find_first_not_of(" \t"));
      if (t.empty()) {
        f_.warning("blank", d.file, r->line, 9 * P_.MONTH,
                   "the " + month +
                       " field is blank and reads as 0.0, a valid reading: write the value, or "
                       "999999.9 for a missing one");
        // A blank field reads as a valid 0.0, so it counts among the readings.
        ++counted;
        continue;
      }
      if (whole_number_without_point(r->month_text)) {
        f_.warning("no point", d.file, r->line, col,
                   "write " + t + ". or " + t + ".0: a whole number without a point reads as " +
                       reads_as(r->month_value) + " (its last digit is the decimal)");
      }
      const float x = r->month_value;
      if (x >= limit) {
        // Leaves both counts alone, so a station with many properly coded gaps does not look as if
        // its units were wrong.
        if (all_nines(t, 2)) continue;  // a missing code, read as missing as meant
        ++counted;
        if (++above == 1) first_above = r;
        continue;
      }
      ++counted;
      if (looks_like_missing_code(t, x, valid)) {
        f_.warning("missing code", d.file, r->line, col,
                   in_quotes(t) + " looks like a missing code, but it is below " + limit_text +
                       ", the limit of variable code " + std::to_string(P_.IVAR) +
                       ", and is taken as a reading: write 999999.9 (or any value at or above the "
                       "limit) for a missing value");
      }
    }
    // More than a quarter of the readings must reach the limit: 3 of 12 stay silent, 4 of 12 are
    // reported. A few extreme values alone thus raise no doubt about the units.
    if (first_above && above * 4 > counted) {
      f_.warning("limit", d.file, first_above->line, 9 * P_.MONTH,
                 std::to_string(above) + " of the station's " + std::to_string(counted) + " " +
                     month + " readings (the first here) are at or above " + limit_text +
                     ", the limit of variable code " + std::to_string(P_.IVAR) +
                     ", and count as missing" +
                     (P_.IVAR == 1 ? ": are they in degrees F or in kelvin? Code 1 takes degrees C"
                                   : ": check their units") +
                     "; convert the values, or set IVAR to the variable's code");
    }
  }

  // Our own copy of the path, which the names in findings are made relative to.
  fs::path dir_;
  std::string prefix_;
  Findings& f_;
  CheckCounts& counts_;
  RunParameters P_;
  bool control_sound_ = false;  // no error in the control file: the series can be judged
  // Keyed by normalized path. It must remain a container with stable elements, because data_file
  // hands out references into it.
  std::map<std::string, DataFile> data_files_;
};

bool is_run_folder(const fs::path& dir) {
  std::error_code ec;
  // A folder counts as a run folder by its control file alone. Errors in the query count as no.
  return fs::is_regular_file(find_existing(dir, CONTROL_FILE), ec);
}

}  // namespace

void check_run_folder(const fs::path& dir, const std::string& prefix, Findings& findings,
                      CheckCounts& counts) {
  RunCheck(dir, prefix, findings, counts).run();
}

void check_folder(const fs::path& dir, Findings& findings, CheckCounts& counts) {
  // A folder with its own control file is checked by itself, and its subfolders are not searched.
  // If neither it nor a direct subfolder has one, the last call checks it anyway, which reports
  // the missing control file.
  if (!is_run_folder(dir)) {
    std::vector<fs::path> runs;
    std::error_code ec;
    // Linked folders are passed over. An error while listing ends the loop without an exception,
    // and the folders found so far are still checked.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec) && is_run_folder(it->path()))
        runs.push_back(it->path());
    // Directory order is not defined, so sorting keeps the report the same from run to run.
    std::sort(runs.begin(), runs.end());
    if (!runs.empty()) {
      for (const fs::path& run : runs)
        check_run_folder(run, run.filename().string() + "/", findings, counts);
      return;
    }
  }
  check_run_folder(dir, "", findings, counts);
}

namespace {

const Tool CHECK{
    .name = TOOL,
    .usage = "wolb2-check [DIR] [--werror]",
    .about =
        "Reads the run folder DIR (default: the current folder) as wolb2 would, runs\n"
        "nothing, and reports every finding as FILE:LINE:COLUMN: error|warning: message.\n"
        "A folder whose subfolders are run folders is checked folder by folder.\n"
        "  --werror   count warnings as errors\n"
        "Exit status: 0 no error, 1 an error (or with --werror a warning), 2 usage,\n"
        "3 the findings could not be written or memory ran out.\n",
    .flags = {"--werror"},
    .operands = {.what = "folder", .required = false},
    .folder = Tool::Folder::none};

}  // namespace

int check_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run_command(CHECK, args, out, err, [](const Options& o, Steps& steps, std::ostream& out) {
    const fs::path dir = o.operands.empty() ? fs::path(".") : fs::path(o.operands.front());
    std::error_code ec;
    // A wrong operand is a usage error, kept apart from a folder that exists but has no control
    // file, which gives a finding.
    if (!fs::is_directory(dir, ec)) usage_error(in_quotes(dir.string()) + " is not a folder");
    steps.now("checking " + dir.string());
    Findings findings;
    CheckCounts counts;
    check_folder(dir, findings, counts);
    // Printed after the whole check is done, so all folders' findings come before the summary
    // line.
    for (const Finding& f : findings.shown()) print(out, f);
    const auto plural = [](long n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    // The number of run folders is named only when there are several; for a single one the path
    // already says it.
    out << TOOL << ": " << dir.string() << ": "
        << (counts.run_folders > 1 ? plural(counts.run_folders, "run folder") + ", " : "")
        << plural(counts.stations, "station") << ", " << plural(findings.errors(), "error") << ", "
        << plural(findings.warnings(), "warning") << '\n';
    // Warnings alone leave the exit status at success unless --werror is given.
    const bool failed = findings.errors() > 0 || (o.has("--werror") && findings.warnings() > 0);
    return failed ? EXIT_BAD_FILE : EXIT_OK;
  });
}

}  // namespace wolb2::tools
