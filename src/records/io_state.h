// What the parts of Io share (io.cpp: channels and transfers; console.cpp;
// math.cpp: the mathematical functions; run_end.cpp: the stops and the end
// of a run): the run's channels, the console's state, the transfer under
// way, the sinks and sources that connect the layout walk to them, and how
// diagnostics show names and values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/channel.h"
#include "records/journal.h"
#include "records/records.h"
#include "records/transfer.h"

namespace wolb2::records {

namespace detail {
// The system's text for an errno value (strerror's, made safely on any
// thread: stations computed ahead meet errors of their own files).
std::string reason(int error);
}  // namespace detail

// The transfer under way, for the diagnostics of its errors.
struct Io::Transfer {
  int channel = 0;
  const detail::Channel* file = nullptr;  // null on the console
  const Layout* layout = nullptr;
  bool reading = false;
  bool at_end = false;  // the read met the end of the file
  // The diagnostic names the file itself (a write failure says which of
  // its records are in it), so the transfer adds only its layout.
  bool file_named = false;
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

  // List output under way for the length of one call: the console records
  // written meanwhile are the last list output, which a plain stop shows
  // again (console.cpp).
  class Listing {
   public:
    explicit Listing(Io& io);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

   private:
    State& state_;
  };

  // Records built in place in the file's output buffer.
  struct FileSink final : detail::RecordSink {
    FileSink(Io& io, detail::Channel& ch, int channel) : io(io), ch(ch), channel(channel) {}
    char* begin_record(std::size_t columns) override {
      io.at_record_boundary();
      record = ch.reserve(columns, SLACK);
      if (!record) io.write_failed(ch, channel);
      return record;
    }
    void end_record(std::size_t length) override {
      if (!ch.commit(record, length)) io.write_failed(ch, channel);
    }
    Io& io;
    detail::Channel& ch;
    int channel;
    char* record = nullptr;
  };

  struct ConsoleSink final : detail::BufferedSink {
    explicit ConsoleSink(Io& io) : io(io) {}
    void put(std::string_view record) override { io.console_record(record); }
    Io& io;
  };

  // Records appended to formatted records, each with the room its write
  // took, as a file's buffer would give it.
  struct FormatSink final : detail::RecordSink {
    explicit FormatSink(FormattedRecords& out) : out(out) {}
    char* begin_record(std::size_t columns) override {
      start = out.text.size();
      room = columns;
      out.text.resize(start + columns + SLACK);
      return out.text.data() + start;
    }
    void end_record(std::size_t length) override {
      out.text.resize(start + length);
      out.text.append("\r\n", 2);
      out.ends.push_back(static_cast<std::uint32_t>(out.text.size()));
      out.room.push_back(static_cast<std::uint32_t>(room));
    }
    FormattedRecords& out;
    std::size_t start = 0;
    std::size_t room = 0;
  };

  // Records of a write on a journal's channel, into the journal.
  struct JournalSink final : detail::RecordSink {
    explicit JournalSink(Journal& journal) : journal(journal) {}
    char* begin_record(std::size_t columns) override {
      room = columns;
      return journal.begin_record(columns);
    }
    void end_record(std::size_t length) override {
      journal.end_record(length, room);
      ++count;
    }
    Journal& journal;
    std::size_t room = 0;
    std::uint32_t count = 0;
  };

  // Records made ahead, each with its line end (record i ends at ends[i] in
  // `text`, the first begins at `begin`, and its write took rooms[i]),
  // appended to `ch` in one copy when the buffer has room for what those
  // writes would have asked of it one by one (it then goes out at the same
  // records as it would record by record); false, with nothing appended,
  // otherwise. None is always appended.
  static bool append_formatted(detail::Channel& ch, const char* text,
                               std::span<const std::uint32_t> ends,
                               std::span<const std::uint32_t> rooms, std::uint32_t begin) {
    if (ends.empty()) return true;
    std::size_t need = 0;
    for (std::size_t i = 0, at = begin; i < ends.size(); at = ends[i++])
      need = std::max<std::size_t>(need, at - begin + rooms[i] + detail::RecordSink::SLACK + 2);
    return ch.append_records(std::string_view(text + begin, ends.back() - begin), ends.size(),
                             need);
  }

  // The same records put on `ch` (connected to `channel`) as the writes
  // that made them would put them: in one copy when append_formatted can;
  // otherwise record by record, so that the buffer goes out (and a write
  // error is met, or a signal heeded) at the very record where the writes
  // would meet it.
  static void put_formatted(Io& io, detail::Channel& ch, int channel, const char* text,
                            std::span<const std::uint32_t> ends,
                            std::span<const std::uint32_t> rooms, std::uint32_t begin) {
    if (ends.empty()) return;
    io.at_record_boundary();
    if (append_formatted(ch, text, ends, rooms, begin)) return;
    for (std::size_t i = 0, at = begin; i < ends.size(); at = ends[i++]) {
      io.at_record_boundary();
      const std::size_t length = ends[i] - at - 2;
      char* record = ch.reserve(rooms[i], detail::RecordSink::SLACK);
      if (!record) io.write_failed(ch, channel);
      std::memcpy(record, text + at, length);
      if (!ch.commit(record, length)) io.write_failed(ch, channel);
    }
  }

  struct FileSource final : detail::RecordSource {
    FileSource(Io& io, detail::Channel& ch) : io(io), ch(ch) {}
    bool next(std::string_view& record) override {
      io.at_record_boundary();
      if (ch.next(record)) return true;
      if (ch.read_error() != 0)
        io.fatal("fatal input error: the file cannot be read: " + detail::reason(ch.read_error()));
      return false;
    }
    Io& io;
    detail::Channel& ch;
  };
};

struct Io::State {
  explicit State(Io& io) : console(io) {}
  std::vector<std::unique_ptr<detail::Channel>> channels;  // by channel number
  Parts::ConsoleSink console;
  bool console_pending = false;  // a console line not yet ended
  bool console_at_once = false;  // every console record written out when complete
  // The last list output as the console shows it, while no other console
  // record has followed it: the error line that a plain stop repeats on the
  // error stream.
  std::string last_list;
  bool listing = false;  // a list output under way
  std::uint64_t console_records = 0;
  std::uint64_t fail_after = std::numeric_limits<std::uint64_t>::max();
  std::function<int(const std::filesystem::path&)> open_error;  // see Io::fail_file_opens
  Transfer* transfer = nullptr;
  // The routine chain as it stood when an exception began to unwind, for
  // a Fatal raised outside Io::fatal (a bad layout); `composed` when
  // Io::fatal has already put the chain into the diagnostic.
  std::vector<const char*> kept_chain;
  bool chain_kept = false;
  bool composed = false;
  int journal_channel = 0;  // on a journal: the channel whose records go into it
};

namespace detail {

// A name taken from a file, printable and in double quotes.
std::string quoted_name(std::string_view name);
// At most 200 characters of a text, printable.
std::string shorten(std::string_view s);
// "GETMN, called from STATS, called from WOLB2".
std::string chain_text(const std::vector<const char*>& routines);
// Which records of a file written on `channel` are in it, the same figure
// for a write that failed and for a run stopped by a signal: "file "NAME"
// (PATH, channel N): records 1 to K are in the file, record K+1 and those
// after it are not".
std::string records_in_file(const Channel& ch, int channel);
// The diagnostic of a console that cannot be written, with the system's
// reason (`error`, an errno value) when it gave one: a reader that went
// away is "Broken pipe".
std::string console_failed(int error);

}  // namespace detail

}  // namespace wolb2::records
