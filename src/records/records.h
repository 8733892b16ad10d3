// The record layer: every record the program reads or writes, the console's
// carriage control, list output, the mathematical functions with their
// non-fatal diagnostics, and the two stops.
//
// A routine never formats a number itself: it hands a parsed Layout and its
// values to Io::write (or Io::list for the console, or Io::format for
// records it writes again and again), and reads through Io::read.
// Everything the run shares about files lives in one Io object that the
// driver creates and passes down.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wolb2 {

// A data-mask flag (true = present). A byte rather than std::vector<bool>'s
// packed bits, so that a mask can be handed on as a span from any slot.
using Flag = unsigned char;

namespace records {

// The console channel: list output and console layout writes go to the
// caller's standard output, with carriage control.
inline constexpr int CONSOLE = -1;

// ---------------------------------------------------------------------------
// Layouts

// One edit item of a parsed layout, as handed to the editors.
struct Edit {
  enum class Kind : std::uint8_t {
    Text,        // quoted text (write only); text_begin/text_length into the layout's text pool
    Skip,        // nX
    Integer,     // Iw
    Fixed,       // Fw.d
    Exponent,    // Ew.d
    General,     // Gw.d
    Alpha,       // Aw (width 0: the length of the text item)
    NextRecord,  // /
    StopMark,    // :
  };
  Kind kind;
  std::int32_t width = 0;   // w, or n for nX
  std::int32_t digits = 0;  // d
  std::uint32_t text_begin = 0;
  std::uint32_t text_length = 0;
};

// A record layout parsed once: groups and repeat counts are expanded into a
// flat sequence of edits, with the position where the final ")" takes the
// layout up again. Parsing a malformed layout raises a fatal layout error
// (a Fatal whose diagnostic names the layout and the fault).
//
// Blanks outside quoted text are ignored and letters may be of either case.
// Limits that keep a layout's records bounded: a width, count or digit
// number above 1048576, groups nested more than 256 deep, more than 65536
// edits once groups are expanded, or more than 16 Mi columns in one pass are
// layout errors too.
class Layout {
 public:
  explicit Layout(std::string_view text);

  std::string_view text() const { return text_; }
  const std::vector<Edit>& edits() const { return edits_; }
  std::size_t restart() const { return restart_; }  // index into edits() for re-use
  std::string_view quoted(const Edit& e) const {
    return std::string_view(pool_).substr(e.text_begin, e.text_length);
  }
  bool has_data_item() const { return has_data_; }
  bool restart_has_data_item() const { return restart_has_data_; }
  bool has_text() const { return has_text_; }
  // Ew.0 or Gw.0: such a layout cannot be used for writing.
  bool has_exponent_without_digits() const { return has_exponent_without_digits_; }
  // The most columns one pass of the layout writes, not counting texts
  // written by a bare A (their own length), which has_bare_text() tells.
  std::size_t pass_columns() const { return pass_columns_; }
  bool has_bare_text() const { return has_bare_text_; }

 private:
  std::string text_;
  std::string pool_;
  std::vector<Edit> edits_;
  std::size_t restart_ = 0;
  bool has_data_ = false;
  bool restart_has_data_ = false;
  bool has_text_ = false;
  bool has_exponent_without_digits_ = false;
  bool has_bare_text_ = false;
  std::size_t pass_columns_ = 0;
};

// ---------------------------------------------------------------------------
// Values written and items read

// A value to write: a 32-bit integer, a single-precision real or a text.
class Value {
 public:
  enum class Kind : std::uint8_t { Integer, Real, Text };
  Value(std::int32_t i) : kind_(Kind::Integer), i_(i) {}
  Value(float f) : kind_(Kind::Real), f_(f) {}
  Value(std::string_view a)
      : length_(static_cast<std::uint32_t>(a.size())), kind_(Kind::Text), a_(a.data()) {}
  Value(const char* a) : Value(std::string_view(a)) {}
  Value(const std::string& a) : Value(std::string_view(a)) {}
  // Other arithmetic types are refused so that a double or a size_t never
  // silently becomes a value of the wrong kind.
  template <typename T>
  Value(T) = delete;

  Kind kind() const { return kind_; }
  std::int32_t integer() const { return i_; }
  float real() const { return f_; }
  std::string_view text() const { return {a_, length_}; }

 private:
  // 16 bytes: a write's values are built at every call.
  std::uint32_t length_ = 0;
  Kind kind_;
  union {
    std::int32_t i_;
    float f_;
    const char* a_;
  };
};

// An item to fill by a read: an integer, a real, or a fixed-length text
// (the string's current size is the text's length; it is blank-padded).
class Item {
 public:
  enum class Kind : std::uint8_t { Integer, Real, Text };
  Item(std::int32_t& i) : kind_(Kind::Integer), i_(&i) {}
  Item(float& f) : kind_(Kind::Real), f_(&f) {}
  Item(std::string& a) : kind_(Kind::Text), a_(&a) {}

  Kind kind() const { return kind_; }
  std::int32_t& integer() const { return *i_; }
  float& real() const { return *f_; }
  std::string& text() const { return *a_; }

 private:
  Kind kind_;
  std::int32_t* i_ = nullptr;
  float* f_ = nullptr;
  std::string* a_ = nullptr;
};

// What a data edit transfers: an integer (Iw), a real (Fw.d, Ew.d, Gw.d)
// or a text (Aw); nothing for the other edits.
constexpr std::optional<Item::Kind> item_kind(Edit::Kind kind) {
  switch (kind) {
    case Edit::Kind::Integer:
      return Item::Kind::Integer;
    case Edit::Kind::Fixed:
    case Edit::Kind::Exponent:
    case Edit::Kind::General:
      return Item::Kind::Real;
    case Edit::Kind::Alpha:
      return Item::Kind::Text;
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Ends of a run

// The stop with text (text non-empty) or the plain stop; thrown by Io::stop
// and caught by Io::run, which ends the run.
struct Stop {
  bool plain;
  std::string text;
};

// A fatal error of the record layer; thrown by the layer, caught by Io::run.
class Fatal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by an Io on a journal for what it cannot put into the journal
// (a file that is not a regular file, a file to create, more records than
// the journal may hold).
struct NotInJournal {
  std::string what;
};

// The run was asked to stop by a signal (SIGINT, SIGTERM, SIGHUP); thrown
// by the layer at a record boundary, caught by Io::run.
struct Interrupted {
  int signal;
};

// What a read ended with. Without the matching path the layer raises a
// fatal input error instead of returning end_of_file or error.
enum class ReadResult { ok, end_of_file, error };
struct ReadPaths {
  bool end_of_file = false;
  bool error = false;
};

// Records made by Io::format, each held as a file holds it, with its line
// end CR LF, so that a range of them goes into a file's buffer in one copy.
struct FormattedRecords {
  std::string text;                 // the records, one after the other
  std::vector<std::uint32_t> ends;  // where each record's line end ends in `text`
  std::vector<std::uint32_t> room;  // the columns its write took room for
  std::size_t size() const { return ends.size(); }
  void clear() { truncate(0); }
  // Keeps the first `count` records (count <= size()).
  void truncate(std::size_t count) {
    ends.resize(count);
    room.resize(count);
    text.resize(count == 0 ? 0 : ends.back());
  }
};

// ---------------------------------------------------------------------------
// Text in messages

// Whether printable() keeps the bytes outside ASCII as they are (a name in
// UTF-8) or shows them as \xNN too (a byte-order mark, a letter that takes
// two columns where columns are counted in bytes).
enum class NonAscii : bool { kept, escaped };

// Text taken from a file or a command line (a field, a name) as a message
// shows it: control characters and DEL as \xNN, so that a NUL cannot cut
// the message short and a stray line end cannot break it.
std::string printable(std::string_view text, NonAscii non_ascii = NonAscii::kept);

// ---------------------------------------------------------------------------
// The run's files

namespace detail {
class Channel;  // a connected file (channel.h)
}
class Journal;        // journal.h
struct FileIdentity;  // journal.h

class Io {
 public:
  Io(std::ostream& console, std::ostream& errors);
  // An Io that writes into `journal` (journal.h): its console records, the
  // records written on `channel` and the diagnostics of the mathematical
  // functions go there, in the order made, as made by `routines` (those
  // under which the journal will be committed, innermost last) and the
  // routines below them. Files are read as usual, but only regular files:
  // connecting another kind raises NotInJournal, as does connecting a file
  // as new.
  Io(Journal& journal, int channel, std::initializer_list<const char*> routines);
  ~Io();
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  // Connects `channel` to an existing file, read from its first record.
  // `name` is the file's name as the program knows it (for diagnostics),
  // `path` where it lies. A missing or unreadable file, or a directory, is
  // fatal. The file is always opened afresh, also when the channel holds
  // it already, so reading starts again at its first record.
  void connect_existing(int channel, std::string_view name, const std::filesystem::path& path);
  // Connects `channel` to a new file, created empty; an existing name is
  // fatal and the existing file is not touched. Connecting a channel that
  // holds another file first disconnects that file.
  void connect_new(int channel, std::string_view name, const std::filesystem::path& path);

  // Layout write: one or more records on `channel` (CONSOLE for the console).
  void write(int channel, const Layout& layout, std::initializer_list<Value> values = {});
  void write(int channel, const Layout& layout, std::span<const Value> values);

  // Layout read: one or more records from `channel` into `items`.
  ReadResult read(int channel, const Layout& layout, std::initializer_list<Item> items,
                  ReadPaths paths = {});
  ReadResult read(int channel, const Layout& layout, std::span<const Item> items,
                  ReadPaths paths = {});

  // Console list output of the values.
  void list(std::initializer_list<Value> values);
  void list(std::span<const Value> values);

  // Records formatted ahead of their writing: a routine that writes the
  // same lines again and again (the statistics at successive forecast
  // origins) formats each of them once and writes them as often as it
  // needs. format appends the records a write of `values` with `layout`
  // would make; write_formatted writes records first .. last-1 of
  // `records` on a channel exactly as the writes that made them would:
  // the same characters, the file's buffer written out at the same
  // records, an error naming `layout` (the layout that made them).
  void format(const Layout& layout, std::initializer_list<Value> values, FormattedRecords& records);
  void format(const Layout& layout, std::span<const Value> values, FormattedRecords& records);
  void write_formatted(int channel, const Layout& layout, const FormattedRecords& records,
                       std::size_t first, std::size_t last);

  // Writes what the journal holds, here and now, exactly as the writes
  // that made it would have: the records on the journal's channel with the
  // same room taken (so the output buffer goes out at the same records),
  // the console records on the console, each diagnostic on the error
  // stream after a flush of the console; a failure is the fatal error the
  // write would have raised, naming its record, layout and routines. A
  // write held back for its placeholders is made now, with resolve(tag) in
  // their place. The journal must be usable (Journal::unusable).
  void commit(const Journal& journal, const std::function<float(std::uint32_t)>& resolve);

  // The identity of the file connected to `channel` now; false if none.
  bool identity(int channel, FileIdentity& identity) const;

  // The two stops; they unwind to Io::run. The plain stop follows the
  // program's error line: when the last console record was list output,
  // the error stream shows those records too, before the termination line.
  [[noreturn]] void stop(std::string_view text);
  [[noreturn]] void stop();

  // Mathematical functions, worked out in extended precision and rounded to
  // single precision. Their errors write a diagnostic naming the function,
  // the routine and the argument on the error stream; the run goes on.
  float power(float base, float exponent);  // real-to-real power
  float root(float x);                      // square root

  // The chain of routines that make transfers, for diagnostics: a routine
  // opens a Routine scope on entry.
  class Routine {
   public:
    Routine(Io& io, const char* name) : io_(io), unwinding_(std::uncaught_exceptions()) {
      io_.routines_.push_back(name);
      if (io_.journal_) io_.journal_routine(name);
    }
    ~Routine() {
      // Leaving through an exception: keep the chain as it stood, for the
      // diagnostic of an error raised outside a transfer (a bad layout).
      if (std::uncaught_exceptions() > unwinding_) io_.keep_chain();
      io_.routines_.pop_back();
      if (io_.journal_) io_.journal_routine(nullptr);
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;

   private:
    Io& io_;
    int unwinding_;
  };

  // Runs the program body and ends the run as its outcome says: every file
  // flushed and closed, the termination line or the fatal diagnostic on
  // the error stream, a pending console line ended. Returns the exit
  // status: 0 for the stop with text (and for a body that simply returns),
  // 1 for the plain stop, 255 for a fatal error (a file that cannot be
  // written out at the end is one too, and so is running out of memory),
  // 128 + the signal number for a run stopped by a signal.
  template <typename Body>
  int run(Body&& body) {
    try {
      body();
      return finish_stop(Stop{false, {}}, /*fell_off_end=*/true);
    } catch (const Stop& s) {
      return finish_stop(s, false);
    } catch (const Fatal& f) {
      return finish_fatal(f.what());
    } catch (const Interrupted& i) {
      return finish_interrupted(i.signal);
    } catch (const std::bad_alloc&) {
      return finish_fatal(out_of_memory());
    } catch (const std::exception& e) {
      return finish_fatal(std::string("internal error: ") + e.what());
    }
  }

  // Stops the run at the next record boundary once `signal` holds a signal
  // number (set by a signal handler, from any thread): before the next
  // record is written to a file or the console, read, or a file connected.
  // Every record written before it is in its file, and nothing of a record
  // after it; the error stream says which records each new file holds.
  void stop_on_signal(const std::atomic<int>& signal);
  // Writes out every console record as soon as it is complete (a console
  // on a terminal, watched while the run goes on); the characters are the
  // same.
  void show_console_records_at_once(bool at_once);

  // Raises a fatal error with the layer's diagnostic form (error, file and
  // record when a transfer was under way, routine chain).
  [[noreturn]] void fatal(std::string_view what);

  std::ostream& console() { return console_; }
  std::ostream& errors() { return errors_; }
  std::string routine_chain() const;

  // For tests: on every file connected as new (now or later), the write
  // that would take the file beyond its first `bytes` bytes fails as if
  // the disk were full.
  void fail_file_writes_after(std::uint64_t bytes);
  // For tests: connecting a file (existing or new) whose path `error_of`
  // gives a non-zero errno value for fails as if the system had refused to
  // open it with that error; 0 opens it as usual. For faults that a test
  // cannot make on the disk, such as a file that root cannot read.
  void fail_file_opens(std::function<int(const std::filesystem::path&)> error_of);

 private:
  friend class Routine;
  struct State;
  struct Transfer;
  struct Parts;  // sinks, sources and guards of the transfers (io.cpp)
  int finish_stop(const Stop& s, bool fell_off_end);
  int finish_fatal(const std::string& diagnostic);
  int finish_interrupted(int signal);
  std::string out_of_memory() const;
  // Closes every file; the failures' diagnostics come back, and, with
  // `written`, a line per new file saying which records it holds.
  std::string close_all(std::string* written = nullptr);
  // The last of a run's end, after its words on the error stream: the
  // console's pending line ended and flushed, the routines kept for the
  // diagnostics let go. False when the console cannot be written (errno
  // says why).
  bool end_console();
  void keep_chain();
  // Raises Interrupted when a watched signal has come.
  void at_record_boundary() {
    if (interrupt_ != nullptr) {
      const int signal = interrupt_->load(std::memory_order_relaxed);
      if (signal != 0) throw Interrupted{signal};
    }
  }
  detail::Channel* file(int channel, bool for_reading);
  std::unique_ptr<detail::Channel>& channel_slot(int channel);  // a slot for a channel to connect
  int refused_open(const std::filesystem::path& path) const;
  void disconnect(int channel);
  void console_record(std::string_view record);
  [[noreturn]] void write_failed(const detail::Channel& ch, int channel);
  void math_error(const char* function, const std::string& what);
  // On a journal: a routine begins (its name) or ends (null); a write
  // whose values hold a placeholder is held back (true).
  void journal_routine(const char* name);
  bool journal_write(int channel, const Layout* layout, std::span<const Value> values);

  Journal* journal_ = nullptr;  // an Io on a journal
  std::ostream& console_;
  std::ostream& errors_;
  std::vector<const char*> routines_;
  const std::atomic<int>* interrupt_ = nullptr;
  std::unique_ptr<State> state_;
};

}  // namespace records
}  // namespace wolb2
