// The wolb2-records command.
#include "records/command.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/channel.h"
#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {
namespace {

// Converts between typed values and formatted records, once from the command's arguments or line
// by line in a batch. records_command picks one of four routines; each gets its parsed layout from
// a Layouts cache, passes it with the values or items to the record transfer functions, and
// gathers its text in an Output that records_command flushes at the end. Malformed input and
// failed streams travel up as BadInput and StreamFailure, which become the exit statuses 2 and 3,
// while a layout error gives status 1 or, in a batch, a reply of its own. RS closes each reply of
// a write batch, since one reply may hold several lines.
constexpr char RS = '\x1e';

// Bad input to the command: a message and a non-zero exit.
struct BadInput {
  std::string message;
};

// The standard input or output failed: a message with the system's reason.
struct StreamFailure {
  std::string message;
};

// A text from the input as a message shows it: control characters escaped
// (a CR as \r, a NUL as \0), so that no character of it is lost or moves
// the terminal; a backslash is doubled, as the command's texts write it.
std::string shown(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const char c : s) {
    // Taken as unsigned: where char is signed, a byte from 0x80 up would be negative, pass the
    // test for control characters below and index HEX out of range. As it is, such bytes go
    // through unchanged, so UTF-8 text stays readable.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out.push_back(HEX[u >> 4]);
          out.push_back(HEX[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string quoted(std::string_view s) { return '"' + shown(s) + '"'; }

// One line of a message on the error stream, whole even if it holds a NUL.
void say(std::FILE* err, std::string_view message) {
  const std::string line = "wolb2-records: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
  std::fflush(err);
}

// Output gathered in a large buffer and written in big pieces. A write
// that fails (a full disk, a reader that went away) ends the command.
class Output {
 public:
  explicit Output(std::FILE* f) : f_(f) { buf_.reserve(1 << 20); }
  void put(std::string_view s) {
    buf_.append(s);
    // Tested after the text is added, so the buffer may pass 1 MiB by the length of the last text;
    // a text is never split between two flushes.
    if (buf_.size() >= (1 << 20)) flush();
  }
  void put(char c) { buf_.push_back(c); }
  void flush() {
    // Cleared first, so that the message gives a reason only when this write set one.
    errno = 0;
    const bool written =
        (buf_.empty() || std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size()) &&
        std::fflush(f_) == 0;
    // Emptied whether or not the write succeeded, so that no later flush sends the same bytes
    // twice.
    buf_.clear();
    if (!written)
      throw StreamFailure{std::string("the standard output cannot be written") +
                          (errno != 0 ? std::string(": ") + std::strerror(errno) : "")};
  }

 private:
  std::FILE* f_;
  std::string buf_;
};

// Lines of the input, without their LF.
class Lines {
 public:
  explicit Lines(std::FILE* f) : f_(f) {}
  bool next(std::string& line) {
    line.clear();
    // Counted before the line is read, so that bad() names the line being worked on, the first
    // being 1.
    ++number_;
    for (;;) {
      if (pos_ == end_) {
        errno = 0;
        end_ = std::fread(buf_, 1, sizeof buf_, f_);
        pos_ = 0;
        // A read error is raised only when no bytes came with it; bytes delivered before it are
        // used first.
        if (end_ == 0 && std::ferror(f_))
          throw StreamFailure{std::string("the standard input cannot be read") +
                              (errno != 0 ? std::string(": ") + std::strerror(errno) : "")};
        // At the end of the input a last line without LF still counts as a line; only an empty
        // remainder ends the input. An empty line closed by LF returns true further down.
        if (end_ == 0) return !line.empty();
      }
      const char* begin = buf_ + pos_;
      const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
      if (lf) {
        line.append(begin, static_cast<std::size_t>(lf - begin));
        pos_ += static_cast<std::size_t>(lf - begin) + 1;
        return true;
      }
      // The line goes on past this buffer: keep what there is and let the next turn refill, so
      // that a line may be of any length.
      line.append(begin, end_ - pos_);
      pos_ = end_;
    }
  }
  // Bad input on the line next() gave last: its number goes before the
  // message.
  [[noreturn]] void bad(const BadInput& b) const {
    throw BadInput{"standard input:" + std::to_string(number_) + ": " + b.message};
  }

 private:
  std::FILE* f_;
  char buf_[1 << 16];
  std::size_t pos_ = 0, end_ = 0;
  std::size_t number_ = 0;  // of the line next() gave last, from 1
};

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    // Steps on to the escape letter; the loop's own increment then passes it. In a text of two
    // characters, a letter and a backslash, i goes from 1 to 2, which is the size, and the text is
    // refused.
    if (++i == s.size()) throw BadInput{"a text ends with a lone \"\\\""};
    switch (s[i]) {
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        throw BadInput{"unknown escape \"\\" + shown(s.substr(i, 1)) + "\" in a text"};
    }
  }
  return out;
}

// Escapes just the tab, the line end and the backslash, the characters that would break a line of
// tab-separated fields or be mistaken for an escape. Others, CR and NUL among them, go out raw,
// and unescape gives back the same text.
void escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.push_back(c);
    }
  }
}

// A float as C's %a writes it (promoted to double): 0x1.8p+1, 0x0p+0, nan.
void hex_float_into(std::string& out, float f) {
  if (std::isnan(f)) {
    out += std::signbit(f) ? "-nan" : "nan";
    return;
  }
  if (std::signbit(f)) out.push_back('-');
  if (std::isinf(f)) {
    out += "inf";
    return;
  }
  if (f == 0) {
    out += "0x0p+0";
    return;
  }
  // Every finite non-zero float, even a subnormal one, is a normal double, so the leading digit is
  // always 1: the smallest, 2^-149, comes out as 0x1p-149. With the sign removed by fabs, the bits
  // above the 52 of the fraction are the exponent alone.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(std::fabs(static_cast<double>(f)));
  const int e = static_cast<int>(bits >> 52) - 1023;
  std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
  out += "0x1";
  if (m != 0) {
    out.push_back('.');
    int digits = 13;
    // Drops trailing zero digits; it ends because m is not zero here. For 3.0, which is 1.5 times
    // 2, the fraction is 8 followed by twelve zeros: digits falls from 13 to 1, and the result is
    // 0x1.8p+1.
    while ((m & 0xf) == 0) {
      m >>= 4;
      --digits;
    }
    for (int i = digits - 1; i >= 0; --i) out.push_back("0123456789abcdef"[(m >> (4 * i)) & 0xf]);
  }
  out.push_back('p');
  out.push_back(e < 0 ? '-' : '+');
  out += std::to_string(e < 0 ? -e : e);
}

float parse_float(std::string_view v) {
  if (v == "nan") return std::numeric_limits<float>::quiet_NaN();
  if (v == "inf") return std::numeric_limits<float>::infinity();
  if (v == "-inf") return -std::numeric_limits<float>::infinity();
  std::string_view rest = v;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.size() < 3 || rest[0] != '0' || (rest[1] != 'x' && rest[1] != 'X'))
    throw BadInput{quoted(v) + " is not a hexadecimal float (such as 0x1.8p+1)"};
  // The hexadecimal form of from_chars takes no 0x, so the prefix is checked and removed here.
  rest.remove_prefix(2);
  double d = 0;
  const auto [end, ec] =
      std::from_chars(rest.data(), rest.data() + rest.size(), d, std::chars_format::hex);
  // Stopping short of the end means trailing characters, as in 0x1.8p+1z, which are refused and
  // not ignored.
  if (ec != std::errc() || end != rest.data() + rest.size())
    throw BadInput{quoted(v) + " is not a hexadecimal float (such as 0x1.8p+1)"};
  const float f = static_cast<float>(d);
  // A value is never rounded silently: 0x1.000001p+0 needs 24 fraction bits where a float has 23,
  // so it becomes 1.0 and fails the comparison. Infinity equals itself and needs its own test; it
  // is accepted only when spelled inf or -inf.
  if (static_cast<double>(f) != d || std::isinf(f))
    throw BadInput{quoted(v) + " is not exactly a single-precision value"};
  // The sign is applied last, to the float, so that -0x0p+0 gives minus zero.
  return negative ? -f : f;
}

// One TYPE:VALUE; texts are kept in `texts`, whose elements stay in place
// as it grows (the values refer to them).
Value parse_value(std::string_view tv, std::deque<std::string>& texts, std::size_t& used) {
  if (tv.size() < 2 || tv[1] != ':') throw BadInput{quoted(tv) + " is not TYPE:VALUE"};
  const std::string_view v = tv.substr(2);
  switch (tv[0]) {
    case 'i': {
      std::int32_t i = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
      // The whole text must be the number: from_chars takes no leading plus sign or blanks, and a
      // value beyond 32 bits sets ec.
      if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        throw BadInput{quoted(v) + " is not a 32-bit decimal integer"};
      return Value(i);
    }
    case 'f':
      return Value(parse_float(v));
    case 'a': {
      // Strings are reused: the caller sets used back to 0 for a new line, and the slots are then
      // overwritten. The values of the line before must no longer be in use by then.
      if (used == texts.size()) texts.emplace_back();
      std::string& t = texts[used++];
      t = unescape(v);
      return Value(std::string_view(t));
    }
    default:
      throw BadInput{"unknown TYPE " + quoted(tv.substr(0, 1)) + " (i, f or a)"};
  }
}

struct ReadItems;

// Parsed layouts, each parsed once; a malformed one keeps its diagnostic.
class Layouts {
 public:
  // Null with `error` set for a malformed layout.
  const Layout* get(std::string_view text, std::string& error) {
    auto it = cache_.find(std::string(text));
    if (it == cache_.end()) {
      // Keeps a long batch of differing layouts from growing without bound. Clearing destroys the
      // cached layouts and their items, so a pointer from get() is good only until the next call.
      if (cache_.size() >= 4096) cache_.clear();
      Entry e;
      try {
        e.layout = std::make_unique<Layout>(text);
      } catch (const Fatal& f) {
        // The failure is cached too, with a null layout, so a malformed layout that comes again
        // gets the same message without another parse.
        e.error = f.what();
      }
      it = cache_.emplace(std::string(text), std::move(e)).first;
    }
    error = it->second.error;
    // Remembered for items(). An entry of an unordered_map stays in place when others are added,
    // so this pointer holds until the cache is cleared.
    last_ = &it->second;
    return it->second.layout.get();
  }

  // The items a read with the layout last got fills, made once with it.
  ReadItems& items();

 private:
  struct Entry {
    std::unique_ptr<Layout> layout;
    std::string error;
    // A shared_ptr, because ReadItems is still incomplete here; a unique_ptr would need the full
    // type wherever an entry is destroyed, as in get().
    std::shared_ptr<ReadItems> items;
  };
  std::unordered_map<std::string, Entry> cache_;
  Entry* last_ = nullptr;
};

struct Collect final : detail::BufferedSink {
  explicit Collect(std::string& out) : out(out) {}
  void put(std::string_view r) override {
    out.append(r);
    // Records end in LF alone here, not in the CR LF that a Channel writes.
    out.push_back('\n');
  }
  std::string& out;
};

// Writes the records of one layout (or "*", list output) and values into
// `out`; false on a layout error (its message in `error`).
bool write_one(Layouts& layouts, std::string_view layout_text, std::span<const Value> values,
               std::string& out, std::string& error) {
  Collect sink(out);
  if (layout_text == "*") {
    detail::list_records(values, sink);
    return true;
  }
  const Layout* layout = layouts.get(layout_text, error);
  if (!layout) return false;
  try {
    detail::write_records(*layout, values, sink);
  } catch (const detail::LayoutFault& f) {
    // Records completed before the fault may already be in out, so a caller must discard its text
    // when this returns false.
    error = "fatal layout error: " + f.message;
    return false;
  }
  return true;
}

// The items one pass of a layout reads, with their storage.
struct ReadItems {
  // The vectors run in parallel: slot k of each belongs to item k, and kinds[k] says which of the
  // three holds its value.
  std::vector<std::int32_t> ints;
  std::vector<float> reals;
  std::vector<std::string> texts;
  std::vector<Item> items;
  std::vector<Item::Kind> kinds;

  explicit ReadItems(const Layout& layout) {
    for (const Edit& e : layout.edits()) {
      if (const auto kind = item_kind(e.kind)) kinds.push_back(*kind);
    }
    // The kinds are counted in a first pass so that the storage has its full size before any item
    // is made: the items refer to its elements, and growing a vector would leave them pointing at
    // freed memory.
    const std::size_t n = kinds.size();
    ints.assign(n, 0);
    reals.assign(n, 0.0f);
    texts.assign(n, std::string());
    std::size_t k = 0;
    for (const Edit& e : layout.edits()) {
      if (!item_kind(e.kind)) continue;
      switch (kinds[k]) {
        case Item::Kind::Integer:
          items.emplace_back(ints[k]);
          break;
        case Item::Kind::Real:
          items.emplace_back(reals[k]);
          break;
        case Item::Kind::Text:
          // A bare A reads an item of one character.
          texts[k].assign(e.width > 0 ? static_cast<std::size_t>(e.width) : 1, ' ');
          items.emplace_back(texts[k]);
          break;
      }
      // Moves on only for edits that read an item, which keeps k in step with kinds.
      ++k;
    }
  }

  // Gives the items as TYPE:VALUE fields separated by tabs, the form parse_value takes for
  // writing.
  void print(std::string& out) const {
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k) out.push_back('\t');
      switch (kinds[k]) {
        case Item::Kind::Integer:
          out += "i:" + std::to_string(ints[k]);
          break;
        case Item::Kind::Real:
          out += "f:";
          hex_float_into(out, reals[k]);
          break;
        default:
          out += "a:";
          escape_into(out, texts[k]);
          break;
      }
    }
  }
};

// Counts the records a read takes, to tell an end met at the start of a
// transfer from one met within it.
template <typename Next>
struct CountingSource final : detail::RecordSource {
  explicit CountingSource(Next next) : next_(std::move(next)) {}
  bool next(std::string_view& r) override {
    if (!next_(r)) return false;
    ++taken;
    return true;
  }
  Next next_;
  std::size_t taken = 0;
};

// One read transfer; its output line (without LF) into `out`.
void read_one(const Layout& layout, ReadItems& items, detail::RecordSource& source,
              std::string& out) {
  try {
    const detail::ReadOutcome r = detail::read_records(layout, items.items, source);
    if (r.result == ReadResult::end_of_file) {
      out += "error:eof";
    } else if (r.result == ReadResult::error) {
      out += "error:input";
    } else {
      // Printed only after the whole transfer succeeded, so a line holds either all the values or
      // one error word, never a mixture.
      items.print(out);
    }
  } catch (const detail::LayoutFault&) {
    out += "error:layout";
  }
}

// Must follow a get() that returned a layout; after a malformed one there is no layout to build
// the items from.
ReadItems& Layouts::items() {
  if (!last_->items) last_->items = std::make_shared<ReadItems>(*last_->layout);
  return *last_->items;
}

// Each input line is a layout and its values, separated by tabs, and gets one reply. A malformed
// value ends the batch, while a layout error is only answered with error:layout and the next line
// is taken.
int write_batch(std::FILE* in, Output& out) {
  Lines lines(in);
  Layouts layouts;
  std::string line, text, error;
  std::deque<std::string> texts;
  std::vector<Value> values;
  while (lines.next(line)) {
    const std::string_view l(line);
    const std::size_t tab = l.find('\t');
    const std::string_view layout = l.substr(0, tab);
    values.clear();
    std::size_t used = 0;
    try {
      // at stands on the tab before a field. For the layout (I3), a tab and i:7, it starts at 4,
      // the field is the text from 5 on, and the missing next tab ends the loop. A line without a
      // tab has no values, while a trailing tab leaves an empty field, which parse_value refuses.
      for (std::size_t at = tab; at != std::string_view::npos;) {
        const std::size_t end = l.find('\t', at + 1);
        values.push_back(parse_value(
            l.substr(at + 1, end == std::string_view::npos ? end : end - at - 1), texts, used));
        at = end;
      }
    } catch (const BadInput& b) {
      lines.bad(b);
    }
    text.clear();
    if (!write_one(layouts, layout, values, text, error)) {
      // Drops the records made before the fault, so that the reply is the error alone.
      text.clear();
      text += "error:layout\n";
    }
    text.push_back(RS);
    text.push_back('\n');
    out.put(text);
  }
  return 0;
}

int read_batch(std::FILE* in, Output& out) {
  Lines lines(in);
  Layouts layouts;
  std::string line, text, error;
  std::vector<std::string> records;
  while (lines.next(line)) {
    const std::string_view l(line);
    const std::size_t tab = l.find('\t');
    records.clear();
    // Without a tab the line has no records at all; a tab with nothing after it gives one empty
    // record.
    if (tab != std::string_view::npos) try {
        // Records separated by an escaped line end: split before unescaping.
        const std::string_view body = l.substr(tab + 1);
        std::size_t start = 0;
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (body[i] != '\\' || i + 1 == body.size()) continue;
          if (body[i + 1] == 'n') {
            records.push_back(unescape(body.substr(start, i - start)));
            start = i + 2;
          }
          // Skips the escaped character, so that a doubled backslash followed by n is read as a
          // backslash and a letter, not as a line end.
          ++i;
        }
        // The last piece is always added, so a text that ends with an escaped line end has an
        // empty last record.
        records.push_back(unescape(body.substr(start)));
      } catch (const BadInput& b) {
        lines.bad(b);
      }
    text.clear();
    // List output has no counterpart for reading, so * is answered as a layout error.
    const Layout* layout = l.substr(0, tab) == "*" ? nullptr : layouts.get(l.substr(0, tab), error);
    if (!layout) {
      text += "error:layout";
    } else {
      std::size_t at = 0;
      auto next = [&](std::string_view& r) {
        if (at == records.size()) return false;
        r = records[at++];
        return true;
      };
      CountingSource<decltype(next)> source(next);
      // One transfer for each input line: records it does not take are left unread.
      read_one(*layout, layouts.items(), source, text);
    }
    text.push_back('\n');
    out.put(text);
  }
  return 0;
}

int write_single(std::string_view layout_text, std::span<const std::string_view> args, Output& out,
                 std::FILE* err) {
  Layouts layouts;
  std::deque<std::string> texts;
  std::vector<Value> values;
  std::size_t used = 0;
  for (std::string_view a : args) values.push_back(parse_value(a, texts, used));
  std::string text, error;
  if (!write_one(layouts, layout_text, values, text, error)) {
    say(err, shown(error));
    return 1;
  }
  out.put(text);
  return 0;
}

int read_single(std::string_view layout_text, std::FILE* in, Output& out, std::FILE* err) {
  Layouts layouts;
  std::string error;
  const Layout* layout = layouts.get(layout_text, error);
  if (!layout) {
    say(err, shown(error));
    return 1;
  }
  // The channel closes the descriptor it owns, so it gets a duplicate, and the caller's stream
  // stays open. Reading goes past the stream's own buffer, so nothing may have been read through
  // it before.
  const int fd = ::dup(::fileno(in));
  if (fd < 0) throw BadInput{"the standard input cannot be read"};
  std::unique_ptr<detail::Channel> ch = detail::Channel::read_descriptor("standard input", fd);
  auto next = [&](std::string_view& r) { return ch->next(r); };
  std::string text;
  for (;;) {
    // A new counter for each transfer, since the test below asks what this one took.
    CountingSource<decltype(next)> source(next);
    text.clear();
    read_one(*layout, layouts.items(), source, text);
    // The input ended between transfers, which is the normal end, so the error word in text is not
    // printed.
    if (source.taken == 0) break;  // the end of the input
    if (text == "error:layout") {
      say(err, "fatal layout error in " + quoted(layout_text));
      return 1;
    }
    text.push_back('\n');
    out.put(text);
    // The input ended inside a transfer: the incomplete one is reported on its own line, and there
    // is nothing left to read.
    if (text == "error:eof\n") break;
  }
  // To the loop a failed read looks like the end of the input; only the channel can tell the two
  // apart.
  if (ch->read_error() != 0)
    throw StreamFailure{std::string("the standard input cannot be read: ") +
                        std::strerror(ch->read_error())};
  return 0;
}

const char* USAGE =
    "usage: wolb2-records write LAYOUT TYPE:VALUE...\n"
    "       wolb2-records read LAYOUT\n"
    "       wolb2-records write --batch\n"
    "       wolb2-records read --batch\n"
    "TYPE: i (decimal integer), f (hexadecimal float such as 0x1.8p+1, nan, inf, -inf),\n"
    "      a (text with \\t, \\n and \\\\ escaped); the layout * writes list output.\n";

}  // namespace

int records_command(std::span<const std::string_view> args, std::FILE* in, std::FILE* out,
                    std::FILE* err) {
  if (args.size() < 2 || (args[0] != "write" && args[0] != "read") ||
      (args[0] == "read" && args.size() != 2)) {
    std::fputs(USAGE, err);
    return 2;
  }
  Output output(out);
  try {
    const bool batch = args[1] == "--batch";
    if (batch && args.size() != 2) throw BadInput{"--batch takes no further arguments"};
    int status = 0;
    if (args[0] == "write") {
      status =
          batch ? write_batch(in, output) : write_single(args[1], args.subspan(2), output, err);
    } else {
      status = batch ? read_batch(in, output) : read_single(args[1], in, output, err);
    }
    // Output has no destructor that writes, so the text must be flushed here, also when the status
    // is 1. A failure throws and turns the status into 3.
    output.flush();
    return status;
  } catch (const BadInput& b) {
    // What was converted before the bad line still goes out.
    try {
      output.flush();
    } catch (const StreamFailure& f) {
      // A failed flush is reported as well, but the status stays 2, for the bad input that came
      // first.
      say(err, f.message);
    }
    say(err, b.message);
    return 2;
  } catch (const StreamFailure& f) {
    say(err, f.message);
    return 3;
  } catch (const std::bad_alloc&) {
    say(err, "out of memory while converting records");
    return 3;
  }
}

}  // namespace wolb2::records
