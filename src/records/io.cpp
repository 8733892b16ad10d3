// The run's channels and the transfers over them: connecting files,
// layout writes and reads, records formatted ahead and written later, and
// the diagnostics of fatal errors.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>

#include "records/channel.h"
#include "records/io_state.h"
#include "records/journal.h"
#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {

using detail::Channel;
using detail::quoted_name;

// Channel numbers index a table; the program's are below 400.
constexpr int MAX_CHANNEL = 1 << 16;

// Registers the transfer so that fatal, however deep below the read or write it is called, can
// name the file, record and layout. Clearing chain_kept lets keep_chain take a fresh routine chain
// for this transfer.
Io::Parts::Under::Under(Io& io, Transfer& t) : state_(*io.state_) {
  state_.transfer = &t;
  state_.chain_kept = false;
}
// Runs on the exception path too. fatal composes its text before it throws, so it still sees the
// Transfer, and no pointer to the caller's local outlives the call.
Io::Parts::Under::~Under() { state_.transfer = nullptr; }

// Control characters and DEL become \x and two hex digits, so a newline (0x0A) comes out as \x0A
// and cannot break a diagnostic's line. A backslash in the text passes unchanged, so the result
// cannot be turned back unambiguously.
std::string printable(std::string_view text, NonAscii non_ascii) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    // Unsigned first: where char is signed, a byte from 0x80 up would be negative and would fail
    // the comparison with 0x20 as well as give a wrong HEX index.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F && (u < 0x80 || non_ascii == NonAscii::kept)) {
      s.push_back(c);
    } else {
      s += "\\x";
      s.push_back(HEX[u >> 4]);
      s.push_back(HEX[u & 15]);
    }
  }
  return s;
}

namespace detail {

std::string quoted_name(std::string_view name) { return '"' + printable(name) + '"'; }

// The limit counts bytes before escaping: as each byte may grow to four characters, the result can
// reach 800 and the three dots.
std::string shorten(std::string_view s) {
  constexpr std::size_t LIMIT = 200;
  if (s.size() <= LIMIT) return printable(s);
  return printable(s.substr(0, LIMIT)) + "...";
}

std::string reason(int error) {
  char text[256];
  // The returned text is copied into the string before the local buffer goes away.
  return ::strerror_r(error, text, sizeof text);  // the GNU form: the text, wherever it lies
}

// Tells what the file really holds after a failed write. With 3 records kept it says that records
// 1 to 3 are in the file and record 4 and those after it are not.
std::string records_in_file(const Channel& ch, int channel) {
  const std::uint64_t kept = ch.records_in_file();
  std::string s = "file " + quoted_name(ch.name()) + " (" + printable(ch.path().string()) +
                  ", channel " + std::to_string(channel) + "): ";
  if (kept == 0) return s + "no record is in the file";
  return s + "records 1 to " + std::to_string(kept) + " are in the file, record " +
         std::to_string(kept + 1) + " and those after it are not";
}

// The innermost routine is last in the vector and comes first in the text: {"A", "B"} gives "B,
// called from A".
std::string chain_text(const std::vector<const char*>& routines) {
  if (routines.empty()) return "(no routine)";
  std::string chain;
  // The test decrements i after comparing it, so the body sees size - 1 down to 0 and the unsigned
  // index never wraps inside it.
  for (std::size_t i = routines.size(); i-- > 0;) {
    if (!chain.empty()) chain += ", called from ";
    chain += routines[i];
  }
  return chain;
}

}  // namespace detail

Io::Io(std::ostream& console, std::ostream& errors)
    : console_(console), errors_(errors), state_(std::make_unique<State>(*this)) {}

// The result of close is not looked at here, since fatal would throw out of a destructor. A
// failure to write the last records is reported by disconnect.
Io::~Io() {
  for (auto& ch : state_->channels)
    if (ch) ch->close();
}

void Io::keep_chain() {
  // The first chain kept during a transfer stands; later calls change nothing until the next Under
  // clears the flag.
  if (state_->chain_kept) return;
  state_->kept_chain = routines_;
  state_->chain_kept = true;
}

std::string Io::routine_chain() const { return detail::chain_text(routines_); }

// Never returns: it throws Fatal with the finished text. Callers rely on that and go on without a
// check, as file does before it uses the slot.
void Io::fatal(std::string_view what) {
  std::string d = "\r\nwolb2: " + std::string(what) + "\r\n";
  if (const Transfer* t = state_->transfer) {
    if (t->file_named) {
      // The diagnostic has named the file and its records already.
    } else if (t->file) {
      // A write fails in the record after those already counted, a read in the last one counted:
      // with 4 records counted, a write names record 5 and a read record 4, or "after record 4" at
      // the end of the file.
      const std::uint64_t n = t->file->records() + (t->reading ? 0 : 1);
      d += "  file " + quoted_name(t->file->name()) + " (channel " + std::to_string(t->channel) +
           "), " + (t->at_end ? "after record " : "record ") + std::to_string(n) + "\r\n";
    } else {
      d += "  console, record " + std::to_string(state_->console_records + 1) + "\r\n";
    }
    if (t->layout) d += "  layout " + detail::shorten(t->layout->text()) + "\r\n";
  }
  d += "  in routine " + routine_chain() + "\r\n";
  state_->composed = true;
  throw Fatal(d);
}

// ---------------------------------------------------------------------------
// Channels

Channel* Io::file(int channel, bool for_reading) {
  // The negative test must come first, as the cast would turn a negative channel into a huge
  // index.
  if (channel < 0 || static_cast<std::size_t>(channel) >= state_->channels.size() ||
      !state_->channels[static_cast<std::size_t>(channel)]) {
    fatal("fatal error: channel " + std::to_string(channel) + " is not connected to a file");
  }
  Channel* ch = state_->channels[static_cast<std::size_t>(channel)].get();
  // A channel goes one way only: one opened as existing is refused for writing, one created as new
  // for reading.
  if (for_reading != (ch->mode() == Channel::Mode::read)) {
    fatal("fatal error: channel " + std::to_string(channel) + " holds the file " +
          quoted_name(ch->name()) +
          (for_reading ? ", connected as new, for writing only"
                       : ", connected as existing, for reading only"));
  }
  return ch;
}

// Indexes the table without a range check, so channel_slot must have accepted the number before.
// An empty slot is left as it is.
void Io::disconnect(int channel) {
  auto& slot = state_->channels[static_cast<std::size_t>(channel)];
  if (!slot) return;
  // Taken out of the table before closing: if close fails and write_failed throws, the slot is
  // already empty, and the destructor of Io does not close the same channel again.
  std::unique_ptr<Channel> ch = std::move(slot);
  if (!ch->close()) write_failed(*ch, channel);
}

void Io::write_failed(const Channel& ch, int channel) {
  // The records the program handed over but the file did not take were in
  // the output buffer: the diagnostic names what the file holds, once.
  if (state_->transfer) state_->transfer->file_named = true;
  fatal("fatal write error: " + detail::reason(ch.write_error()) + "\r\n  " +
        detail::records_in_file(ch, channel));
}

void Io::stop_on_signal(const std::atomic<int>& signal) { interrupt_ = &signal; }

void Io::show_console_records_at_once(bool at_once) { state_->console_at_once = at_once; }

// Accepts 0 to 65535 and grows the table up to the channel asked for. The reference holds only
// until the table grows again, so callers do not keep it across another call.
std::unique_ptr<Channel>& Io::channel_slot(int channel) {
  if (channel < 0 || channel >= MAX_CHANNEL)
    fatal("fatal open error: " + std::to_string(channel) + " is not a file channel");
  if (static_cast<std::size_t>(channel) >= state_->channels.size())
    state_->channels.resize(static_cast<std::size_t>(channel) + 1);
  return state_->channels[static_cast<std::size_t>(channel)];
}

// Gives the error number an installed hook wants for this path, or 0 to let the open go ahead.
int Io::refused_open(const std::filesystem::path& path) const {
  return state_->open_error ? state_->open_error(path) : 0;
}

void Io::connect_existing(int channel, std::string_view name, const std::filesystem::path& path) {
  at_record_boundary();
  // Called for its range check and for growing the table, on which disconnect and the final
  // assignment depend; the slot itself is not needed yet.
  channel_slot(channel);
  // Always opened afresh: a channel connected again to the same file reads
  // it from its first record.
  disconnect(channel);
  int error = refused_open(path);
  std::unique_ptr<Channel> ch;
  try {
    if (error == 0) ch = Channel::open_existing(name, path, error, journal_ != nullptr);
  } catch (const std::bad_alloc&) {
    fatal("fatal error: out of memory while opening the file " + quoted_name(name) + " (" +
          printable(path.string()) + ")");
  }
  if (journal_) {
    // Read ahead of its turn: only a regular file, whose content its
    // identity vouches for when the journal is committed.
    if (!ch && error == Channel::NOT_REGULAR)
      throw NotInJournal{"the file " + quoted_name(name) + " is not a regular file"};
    // A file that failed to open is not recorded: with no channel, control falls through to the
    // fatal open errors below.
    Journal::FileRead read{channel, {}};
    if (ch && !ch->identity(read.identity))
      throw NotInJournal{"the file " + quoted_name(name) + " cannot be told from another"};
    if (ch) journal_->files_.push_back(read);
  }
  if (!ch) {
    const std::string file =
        "the file " + quoted_name(name) + " (" + printable(path.string()) + ")";
    if (error == ENOENT) fatal("fatal open error: " + file + " does not exist");
    if (error == EISDIR) fatal("fatal open error: " + file + " is a directory, not a file");
    fatal("fatal open error: " + file + " cannot be opened: " + detail::reason(error));
  }
  // Stored only once the open has succeeded. After a failure the channel stays unconnected,
  // because its former file was closed above.
  state_->channels[static_cast<std::size_t>(channel)] = std::move(ch);
}

void Io::connect_new(int channel, std::string_view name, const std::filesystem::path& path) {
  // Creating a file cannot be done ahead of its turn, so this leaves before any channel is
  // touched.
  if (journal_) throw NotInJournal{"the new file " + quoted_name(name)};
  at_record_boundary();
  {
    const auto& slot = channel_slot(channel);
    // Connecting again to the file already being written is no new start: the channel stays open
    // and later records follow those written so far. A different path, or a channel open for
    // reading, is closed and replaced.
    if (slot && slot->mode() == Channel::Mode::write && slot->path() == path)
      return;  // the same file
  }
  disconnect(channel);
  int error = refused_open(path);
  std::unique_ptr<Channel> ch;
  try {
    if (error == 0) ch = Channel::create_new(name, path, error);
  } catch (const std::bad_alloc&) {
    fatal("fatal error: out of memory while setting up the new file " + quoted_name(name) + " (" +
          printable(path.string()) + "); it is not created");
  }
  if (!ch) {
    const std::string file =
        "the new file " + quoted_name(name) + " (" + printable(path.string()) + ")";
    if (error == EEXIST)
      fatal("fatal open error: " + file +
            " exists already; it is left untouched. It may be left by an earlier run:"
            " remove it or move it elsewhere to run again");
    fatal("fatal open error: " + file + " cannot be created: " + detail::reason(error));
  }
  // Hands the current limit to a file opened after fail_file_writes_after was called; that
  // function itself reaches only the channels open at the time.
  ch->fail_writes_after(state_->fail_after);
  state_->channels[static_cast<std::size_t>(channel)] = std::move(ch);
}

void Io::fail_file_opens(std::function<int(const std::filesystem::path&)> error_of) {
  state_->open_error = std::move(error_of);
}

void Io::fail_file_writes_after(std::uint64_t bytes) {
  state_->fail_after = bytes;
  for (auto& ch : state_->channels)
    if (ch && ch->mode() == Channel::Mode::write) ch->fail_writes_after(bytes);
}

// ---------------------------------------------------------------------------
// Transfers

void Io::write(int channel, const Layout& layout, std::initializer_list<Value> values) {
  // The span points into the initializer list's array, which lives until the caller's full
  // expression ends, so nothing is copied.
  write(channel, layout, std::span<const Value>(values.begin(), values.size()));
}

void Io::write(int channel, const Layout& layout, std::span<const Value> values) {
  // A true result means the journal has dealt with the whole write; otherwise it goes on below to
  // the journal's records, the console or a file.
  if (journal_ && journal_write(channel, &layout, values)) return;
  Transfer t{channel, nullptr, &layout, false, false};
  Parts::Under under(*this, t);
  try {
    if (journal_ && channel == state_->journal_channel) {
      Parts::JournalSink sink(*journal_);
      detail::write_records(layout, values, sink);
      // Added after the records, when the sink knows how many the layout produced.
      journal_->add(Journal::Op::file, sink.count, &layout);
    } else if (channel == CONSOLE) {
      detail::write_records(layout, values, state_->console);
    } else {
      Channel* ch = file(channel, false);
      t.file = ch;
      Parts::FileSink sink(*this, *ch, channel);
      detail::write_records(layout, values, sink);
    }
  } catch (const detail::LayoutFault& f) {
    fatal("fatal layout error: " + f.message);
  }
}

void Io::format(const Layout& layout, std::initializer_list<Value> values,
                FormattedRecords& records) {
  format(layout, std::span<const Value>(values.begin(), values.size()), records);
}

// Sets up no Transfer of its own, as no channel is involved yet; the records get one when
// write_formatted sends them.
void Io::format(const Layout& layout, std::span<const Value> values, FormattedRecords& records) {
  Parts::FormatSink sink(records);
  try {
    detail::write_records(layout, values, sink);
  } catch (const detail::LayoutFault& f) {
    fatal("fatal layout error: " + f.message);
  }
}

// Writes the records first up to but not including last. A last beyond the end is cut to the
// number of records, and an empty range writes nothing.
void Io::write_formatted(int channel, const Layout& layout, const FormattedRecords& records,
                         std::size_t first, std::size_t last) {
  last = std::min(last, records.size());
  if (first >= last) return;
  Transfer t{channel, nullptr, &layout, false, false};
  Parts::Under under(*this, t);
  const std::string_view text(records.text);
  // Each entry of ends is the offset just past a record and its two closing characters, so a
  // record begins where the one before ends. With ends {7, 12}, record 0 has 5 characters at 0 and
  // record 1 has 3 at 7.
  const std::uint32_t begin = first == 0 ? 0 : records.ends[first - 1];
  if (channel == CONSOLE) {
    // The step reads the end of the record just shown and only then advances i, so `at` is the
    // start of the next one.
    for (std::size_t i = first, at = begin; i < last; at = records.ends[i++])
      console_record(text.substr(at, records.ends[i] - at - 2));
    return;
  }
  // The subspans drop the earlier records, but their offsets still count from the start of the
  // whole text; hence `begin` goes along with them.
  const auto ends = std::span<const std::uint32_t>(records.ends).subspan(first, last - first);
  const auto rooms = std::span<const std::uint32_t>(records.room).subspan(first, last - first);
  if (journal_ && channel == state_->journal_channel) {
    // Into the journal as they are, with the room each write took.
    for (std::size_t i = 0, at = begin; i < ends.size(); at = ends[i++]) {
      const std::size_t length = ends[i] - at - 2;
      // Only the record's own characters are copied, without the two closing ones.
      std::memcpy(journal_->begin_record(length), text.data() + at, length);
      journal_->end_record(length, rooms[i]);
    }
    journal_->add(Journal::Op::file, static_cast<std::uint32_t>(ends.size()), &layout);
    return;
  }
  Channel* ch = file(channel, false);
  t.file = ch;
  Parts::put_formatted(*this, *ch, channel, text.data(), ends, rooms, begin);
}

ReadResult Io::read(int channel, const Layout& layout, std::initializer_list<Item> items,
                    ReadPaths paths) {
  return read(channel, layout, std::span<const Item>(items.begin(), items.size()), paths);
}

// End of file and a bad field come back as results only when the caller has named a path for them
// in `paths`; otherwise each is fatal here.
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
    // Set before fatal, which reads it to say "after record" instead of "record".
    t.at_end = true;
    fatal("fatal input error: end of file");
  }
  if (out.result == ReadResult::error && !paths.error) {
    // Columns are given inclusively: a field of width 5 at column 11 is reported as columns 11 to
    // 15.
    fatal("fatal input error: " + std::string(edit::describe(out.fault)) + ": \"" +
          detail::shorten(out.field) + "\" in columns " + std::to_string(out.column) + " to " +
          std::to_string(out.column + out.width - 1));
  }
  return out.result;
}

}  // namespace wolb2::records
