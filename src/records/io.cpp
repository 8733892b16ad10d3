// The run's files: channels, the console with its carriage control, the
// transfers, the mathematical functions and the ends of a run.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "records/channel.h"
#include "records/edit_out.h"
#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {

using detail::Channel;

constexpr const char* CONSOLE_FAILED =
    "fatal write error: the console (standard output) cannot be written";

// Channel numbers index a table; the program's are below 400.
constexpr int MAX_CHANNEL = 1 << 16;

// The transfer under way, for the diagnostics of its errors.
struct Io::Transfer {
  int channel = 0;
  const Channel* file = nullptr;  // null on the console
  const Layout* layout = nullptr;
  bool reading = false;
  bool at_end = false;  // the read met the end of the file
};

struct Io::Parts {
  // Marks the transfer under way for the length of one call.
  class Under {
   public:
    Under(Io& io, Transfer& t);
    ~Under();
    Under(const Under&) = delete;
    Under& operator=(const Under&) = delete;

   private:
    State& state_;
  };

  // Records built in place in the file's output buffer.
  struct FileSink final : detail::RecordSink {
    FileSink(Io& io, Channel& ch, KeptRecords* kept) : io(io), ch(ch), kept(kept) {}
    char* begin_record(std::size_t columns) override {
      record = ch.reserve(columns, SLACK);
      if (!record) io.write_failed(ch);
      return record;
    }
    void end_record(std::size_t length) override {
      if (kept) keep(*kept, std::string_view(record, length));
      if (!ch.commit(record, length)) io.write_failed(ch);
    }
    Io& io;
    Channel& ch;
    KeptRecords* kept;
    char* record = nullptr;
  };

  struct ConsoleSink final : detail::BufferedSink {
    explicit ConsoleSink(Io& io) : io(io) {}
    void put(std::string_view record) override {
      if (kept) keep(*kept, record);
      if (shown) {
        // As the console shows it: a line end, then the record without its
        // carriage control (a list record's blank).
        shown->append("\r\n", 2);
        if (record.size() > 1) shown->append(record.substr(1));
      }
      io.console_record(record);
    }
    Io& io;
    KeptRecords* kept = nullptr;
    std::string* shown = nullptr;  // also collects the records as shown, when set
  };

  static void keep(KeptRecords& kept, std::string_view record) {
    kept.text.append(record);
    kept.text.append("\r\n", 2);  // as a file holds it, so that a range goes out in one copy
    kept.ends.push_back(static_cast<std::uint32_t>(kept.text.size()));
  }

  struct FileSource final : detail::RecordSource {
    FileSource(Io& io, Channel& ch) : io(io), ch(ch) {}
    bool next(std::string_view& record) override {
      if (ch.next(record)) return true;
      if (ch.read_error() != 0)
        io.fatal("fatal input error: the file cannot be read: " +
                 std::string(std::strerror(ch.read_error())));
      return false;
    }
    Io& io;
    Channel& ch;
  };
};

struct Io::State {
  explicit State(Io& io) : console(io) {}
  std::vector<std::unique_ptr<Channel>> channels;  // by channel number
  Parts::ConsoleSink console;
  bool console_pending = false;  // a console line not yet ended
  // The last list output as the console shows it, while no other console
  // record has followed it: the error line that a plain stop repeats on the
  // error stream.
  std::string last_list;
  std::uint64_t console_records = 0;
  std::uint64_t fail_after = std::numeric_limits<std::uint64_t>::max();
  Transfer* transfer = nullptr;
  // Records being kept (keep_records), and from which channel.
  KeptRecords* kept = nullptr;
  int kept_channel = 0;
  // The routine chain as it stood when an exception began to unwind, for
  // a Fatal raised outside Io::fatal (a bad layout); `composed` when
  // Io::fatal has already put the chain into the diagnostic.
  std::vector<const char*> kept_chain;
  bool chain_kept = false;
  bool composed = false;
};

Io::Parts::Under::Under(Io& io, Transfer& t) : state_(*io.state_) {
  state_.transfer = &t;
  state_.chain_kept = false;
}
Io::Parts::Under::~Under() { state_.transfer = nullptr; }

namespace {

// Text taken from a file (a field, a name) as a diagnostic shows it: control
// characters as \xNN, so that a NUL cannot cut the diagnostic short and a
// stray line end cannot break it.
std::string printable(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      s.push_back(c);
    } else {
      s += "\\x";
      s.push_back(HEX[u >> 4]);
      s.push_back(HEX[u & 15]);
    }
  }
  return s;
}

std::string quoted_name(std::string_view name) { return '"' + printable(name) + '"'; }

std::string real_text(float x) {
  char field[edit::LIST_REAL_WIDTH];
  edit::list_real(field, x);
  std::string s(field, sizeof field);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

std::string shorten(std::string_view s) {
  constexpr std::size_t LIMIT = 200;
  if (s.size() <= LIMIT) return printable(s);
  return printable(s.substr(0, LIMIT)) + "...";
}

std::string chain_text(const std::vector<const char*>& routines) {
  if (routines.empty()) return "(no routine)";
  std::string chain;
  for (std::size_t i = routines.size(); i-- > 0;) {
    if (!chain.empty()) chain += ", called from ";
    chain += routines[i];
  }
  return chain;
}

}  // namespace

Io::Io(std::ostream& console, std::ostream& errors)
    : console_(console), errors_(errors), state_(std::make_unique<State>(*this)) {}

Io::~Io() {
  for (auto& ch : state_->channels)
    if (ch) ch->close();
}

void Io::keep_chain() {
  if (state_->chain_kept) return;
  state_->kept_chain = routines_;
  state_->chain_kept = true;
}

std::string Io::routine_chain() const { return chain_text(routines_); }

void Io::fatal(std::string_view what) {
  std::string d = "\r\nwolb2: " + std::string(what) + "\r\n";
  if (const Transfer* t = state_->transfer) {
    if (t->file) {
      const std::uint64_t n = t->file->records() + (t->reading ? 0 : 1);
      d += "  file " + quoted_name(t->file->name()) + " (channel " + std::to_string(t->channel) +
           "), " + (t->at_end ? "after record " : "record ") + std::to_string(n) + "\r\n";
    } else {
      d += "  console, record " + std::to_string(state_->console_records + 1) + "\r\n";
    }
    if (t->layout) d += "  layout " + shorten(t->layout->text()) + "\r\n";
  }
  d += "  in routine " + routine_chain() + "\r\n";
  state_->composed = true;
  throw Fatal(d);
}

// ---------------------------------------------------------------------------
// Channels

Channel* Io::file(int channel, bool for_reading) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= state_->channels.size() ||
      !state_->channels[static_cast<std::size_t>(channel)]) {
    fatal("fatal error: channel " + std::to_string(channel) + " is not connected to a file");
  }
  Channel* ch = state_->channels[static_cast<std::size_t>(channel)].get();
  if (for_reading != (ch->mode() == Channel::Mode::read)) {
    fatal("fatal error: channel " + std::to_string(channel) + " holds the file " +
          quoted_name(ch->name()) +
          (for_reading ? ", connected as new, for writing only"
                       : ", connected as existing, for reading only"));
  }
  return ch;
}

void Io::disconnect(int channel) {
  auto& slot = state_->channels[static_cast<std::size_t>(channel)];
  if (!slot) return;
  std::unique_ptr<Channel> ch = std::move(slot);
  if (!ch->close()) write_failed(*ch);
}

void Io::write_failed(const Channel& ch) {
  const std::uint64_t kept = ch.records_in_file();
  fatal("fatal write error: " + std::string(std::strerror(ch.write_error())) + "\r\n  file " +
        quoted_name(ch.name()) + " (" + printable(ch.path().string()) + "): records 1 to " +
        std::to_string(kept) + " are in the file, record " + std::to_string(kept + 1) +
        " and those after it are not");
}

void Io::connect_existing(int channel, std::string_view name, const std::filesystem::path& path) {
  if (channel < 0 || channel >= MAX_CHANNEL)
    fatal("fatal open error: " + std::to_string(channel) + " is not a file channel");
  if (static_cast<std::size_t>(channel) >= state_->channels.size())
    state_->channels.resize(static_cast<std::size_t>(channel) + 1);
  // Always opened afresh: a channel connected again to the same file reads
  // it from its first record.
  disconnect(channel);
  int error = 0;
  std::unique_ptr<Channel> ch = Channel::open_existing(name, path, error);
  if (!ch) {
    const std::string file =
        "the file " + quoted_name(name) + " (" + printable(path.string()) + ")";
    if (error == ENOENT) fatal("fatal open error: " + file + " does not exist");
    if (error == EISDIR) fatal("fatal open error: " + file + " is a directory, not a file");
    fatal("fatal open error: " + file + " cannot be opened: " + std::strerror(error));
  }
  state_->channels[static_cast<std::size_t>(channel)] = std::move(ch);
}

void Io::connect_new(int channel, std::string_view name, const std::filesystem::path& path) {
  if (channel < 0 || channel >= MAX_CHANNEL)
    fatal("fatal open error: " + std::to_string(channel) + " is not a file channel");
  if (static_cast<std::size_t>(channel) >= state_->channels.size())
    state_->channels.resize(static_cast<std::size_t>(channel) + 1);
  {
    const auto& slot = state_->channels[static_cast<std::size_t>(channel)];
    if (slot && slot->mode() == Channel::Mode::write && slot->path() == path)
      return;  // the same file
  }
  disconnect(channel);
  int error = 0;
  std::unique_ptr<Channel> ch = Channel::create_new(name, path, error);
  if (!ch) {
    const std::string file =
        "the new file " + quoted_name(name) + " (" + printable(path.string()) + ")";
    if (error == EEXIST)
      fatal("fatal open error: " + file +
            " exists already; it is left untouched. It may be left by an earlier run:"
            " remove it or move it elsewhere to run again");
    fatal("fatal open error: " + file + " cannot be created: " + std::strerror(error));
  }
  ch->fail_writes_after(state_->fail_after);
  state_->channels[static_cast<std::size_t>(channel)] = std::move(ch);
}

void Io::fail_file_writes_after(std::uint64_t bytes) {
  state_->fail_after = bytes;
  for (auto& ch : state_->channels)
    if (ch && ch->mode() == Channel::Mode::write) ch->fail_writes_after(bytes);
}

// ---------------------------------------------------------------------------
// Transfers

void Io::console_record(std::string_view record) {
  // The first character is the carriage control and is not shown.
  const char control = record.empty() ? ' ' : record.front();
  switch (control) {
    case '0':
      console_.write("\r\n\r\n", 4);
      break;
    case '1':
      console_.write("\f\r", 2);
      break;
    case '+':
      console_.write("\r", 1);
      break;
    default:
      console_.write("\r\n", 2);
      break;
  }
  if (record.size() > 1)
    console_.write(record.data() + 1, static_cast<std::streamsize>(record.size() - 1));
  state_->console_pending = true;
  ++state_->console_records;
  if (!console_) fatal(CONSOLE_FAILED);
}

void Io::write(int channel, const Layout& layout, std::initializer_list<Value> values) {
  write(channel, layout, std::span<const Value>(values.begin(), values.size()));
}

void Io::write(int channel, const Layout& layout, std::span<const Value> values) {
  Transfer t{channel, nullptr, &layout, false, false};
  Parts::Under under(*this, t);
  try {
    KeptRecords* kept = state_->kept && state_->kept_channel == channel ? state_->kept : nullptr;
    if (channel == CONSOLE) {
      state_->last_list.clear();
      state_->console.kept = kept;
      detail::write_records(layout, values, state_->console);
      state_->console.kept = nullptr;
    } else {
      Channel* ch = file(channel, false);
      t.file = ch;
      Parts::FileSink sink(*this, *ch, kept);
      detail::write_records(layout, values, sink);
    }
  } catch (const detail::LayoutFault& f) {
    state_->console.kept = nullptr;
    fatal("fatal layout error: " + f.message);
  }
}

void Io::keep_records(int channel, KeptRecords* kept) {
  state_->kept = kept;
  state_->kept_channel = channel;
}

void Io::write_kept(int channel, const KeptRecords& kept) {
  write_kept_records(channel, kept, 0, kept.ends.size(), nullptr);
}

void Io::write_kept(int channel, const KeptRecords& kept, std::size_t first, std::size_t last,
                    const Layout& layout) {
  write_kept_records(channel, kept, first, std::min(last, kept.ends.size()), &layout);
}

void Io::write_kept_records(int channel, const KeptRecords& kept, std::size_t first,
                            std::size_t last, const Layout* layout) {
  if (first >= last) return;
  Transfer t{channel, nullptr, layout, false, false};
  Parts::Under under(*this, t);
  std::uint32_t begin = first == 0 ? 0 : kept.ends[first - 1];
  const auto ends = std::span<const std::uint32_t>(kept.ends).subspan(first, last - first);
  if (channel == CONSOLE) {
    state_->last_list.clear();
    for (const std::uint32_t end : ends) {
      console_record(std::string_view(kept.text).substr(begin, end - begin - 2));
      begin = end;
    }
    return;
  }
  Channel* ch = file(channel, false);
  t.file = ch;
  // The whole range in one copy when the output buffer has room for it;
  // otherwise record by record, so that the buffer goes out (and a write
  // error is met) at the very record where a write would meet it.
  if (ch->append_records(std::string_view(kept.text).substr(begin, ends.back() - begin),
                         ends.size(), detail::RecordSink::SLACK))
    return;
  for (const std::uint32_t end : ends) {
    const std::size_t length = end - begin - 2;
    char* record = ch->reserve(length, detail::RecordSink::SLACK);
    if (!record) write_failed(*ch);
    std::memcpy(record, kept.text.data() + begin, length);
    if (!ch->commit(record, length)) write_failed(*ch);
    begin = end;
  }
}

ReadResult Io::read(int channel, const Layout& layout, std::initializer_list<Item> items,
                    ReadPaths paths) {
  return read(channel, layout, std::span<const Item>(items.begin(), items.size()), paths);
}

ReadResult Io::read(int channel, const Layout& layout, std::span<const Item> items,
                    ReadPaths paths) {
  Transfer t{channel, nullptr, &layout, true, false};
  Parts::Under under(*this, t);
  if (channel == CONSOLE) fatal("fatal error: the console cannot be read");
  Channel* ch = file(channel, true);
  t.file = ch;
  Parts::FileSource source(*this, *ch);
  detail::ReadOutcome out;
  try {
    out = detail::read_records(layout, items, source);
  } catch (const detail::LayoutFault& f) {
    fatal("fatal layout error: " + f.message);
  }
  if (out.result == ReadResult::end_of_file && !paths.end_of_file) {
    t.at_end = true;
    fatal("fatal input error: end of file");
  }
  if (out.result == ReadResult::error && !paths.error) {
    fatal("fatal input error: " + std::string(edit::describe(out.fault)) + ": \"" +
          shorten(out.field) + "\" in columns " + std::to_string(out.column) + " to " +
          std::to_string(out.column + out.width - 1));
  }
  return out.result;
}

void Io::list(std::initializer_list<Value> values) {
  list(std::span<const Value>(values.begin(), values.size()));
}

void Io::list(std::span<const Value> values) {
  Transfer t{CONSOLE, nullptr, nullptr, false, false};
  Parts::Under under(*this, t);
  state_->last_list.clear();
  struct Showing {
    Parts::ConsoleSink& sink;
    ~Showing() { sink.shown = nullptr; }
  } showing{state_->console};
  state_->console.shown = &state_->last_list;
  detail::list_records(values, state_->console);
}

// ---------------------------------------------------------------------------
// Mathematical functions

void Io::math_error(const char* function, const std::string& what) {
  console_.flush();
  errors_ << "\r\nwolb2: error of the mathematical function " << function << ": " << what
          << "\r\n  in routine " << routine_chain() << "\r\n";
  errors_.flush();
}

float Io::power(float base, float exponent) {
  if (std::isnan(base)) return base;
  const std::string arguments =
      " (base " + real_text(base) + ", exponent " + real_text(exponent) + ")";
  if (base < 0 && exponent != 0) {
    math_error("power",
               "a negative number to a real power" + arguments + "; the result is not-a-number");
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (base == 0 && exponent < 0) {
    math_error("power", "zero to a negative power" + arguments + "; the result is 0");
    return 0.0f;
  }
  if (base == 0 && exponent == 0) {
    math_error("power", "zero to the power 0" + arguments + "; the result is 1");
    return 1.0f;
  }
  return static_cast<float>(
      std::pow(static_cast<long double>(base), static_cast<long double>(exponent)));
}

float Io::root(float x) {
  if (x < 0) {
    math_error("square root", "the square root of a negative number (argument " + real_text(x) +
                                  "); the result is not-a-number");
    return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(std::sqrt(static_cast<long double>(x)));
}

// ---------------------------------------------------------------------------
// Ends of a run

void Io::stop(std::string_view text) { throw Stop{false, std::string(text)}; }
void Io::stop() { throw Stop{true, {}}; }

std::string Io::close_all() {
  std::string failures;
  for (auto& slot : state_->channels) {
    if (!slot) continue;
    std::unique_ptr<Channel> ch = std::move(slot);
    if (ch->close()) continue;
    try {
      write_failed(*ch);
    } catch (const Fatal& f) {
      failures += f.what();
    }
  }
  state_->channels.clear();
  return failures;
}

int Io::finish_stop(const Stop& s, bool fell_off_end) {
  // Every file closed first, so that every record written is in its file.
  std::string failures = close_all();
  console_.flush();
  if (!console_) failures += "\r\nwolb2: " + std::string(CONSOLE_FAILED) + "\r\n";
  int status = 0;
  if (!failures.empty()) {
    errors_ << failures;
    status = 255;
  } else if (!fell_off_end && s.plain) {
    // The program's error line comes right before its plain stop: repeated
    // here, so that a console sent to a file does not leave the terminal
    // with only the termination line, which reads like a normal end.
    errors_ << state_->last_list << "\r\nExecution terminated : 0\r\n";
    status = 1;
  } else if (!fell_off_end && !s.text.empty()) {
    errors_ << "\r\nExecution terminated : " << s.text << "\r\n";
  }
  errors_.flush();
  if (state_->console_pending) console_.write("\r\n", 2);
  state_->console_pending = false;
  console_.flush();
  if (!console_ && status != 255) {
    errors_ << "\r\nwolb2: " << CONSOLE_FAILED << "\r\n";
    errors_.flush();
    status = 255;
  }
  state_->chain_kept = false;
  state_->composed = false;
  return status;
}

int Io::finish_fatal(const std::string& diagnostic) {
  std::string d = diagnostic;
  if (!state_->composed) {
    // Raised outside Io::fatal (a malformed layout): name the routines
    // that were left on the way out.
    d = "\r\nwolb2: " + d + "\r\n  in routine " +
        (state_->chain_kept ? chain_text(state_->kept_chain) : routine_chain()) + "\r\n";
  }
  const std::string failures = close_all();
  console_.flush();
  errors_ << d << failures;
  errors_.flush();
  if (state_->console_pending) console_.write("\r\n", 2);
  state_->console_pending = false;
  console_.flush();
  state_->chain_kept = false;
  state_->composed = false;
  return 255;
}

}  // namespace wolb2::records
