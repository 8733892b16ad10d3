// Journals (journal.h): placeholders, the journal's own storage, an Io on
// a journal, and the commit of a journal through the run's own Io.
#include "records/journal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "records/io_state.h"

namespace wolb2::records {

using detail::Channel;

float placeholder(std::uint32_t tag) {
  // A signalling not-a-number: the quiet bit clear, the tag below it.
  return std::bit_cast<float>(0x7F800000u | (tag & (PLACEHOLDER_TAGS - 1)));
}

Placeholder placeholder_of(float value, std::uint32_t& tag) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) != 0x7F800000u) return Placeholder::none;
  const std::uint32_t payload = bits & (PLACEHOLDER_TAGS - 1);
  // Infinities and the plain not-a-number that arithmetic makes carry none.
  if (payload == 0) return Placeholder::none;
  tag = payload;
  // Quieted by arithmetic, or its sign changed: no longer the placeholder.
  return (bits & 0xFFC00000u) == 0x7F800000u ? Placeholder::exact : Placeholder::derived;
}

// ---------------------------------------------------------------------------
// The journal's storage

Journal::Journal() = default;
Journal::~Journal() = default;

void Journal::clear() {
  used_ = 0;
  ends_.clear();
  rooms_.clear();
  entries_.clear();
  texts_.clear();
  deferred_.clear();
  files_.clear();
  unusable_ = false;
  full_ = false;
}

std::vector<std::uint32_t> Journal::placeholder_tags() const {
  std::vector<std::uint32_t> tags;
  for (const Deferred& d : deferred_) {
    for (const Value& v : d.values) {
      std::uint32_t tag = 0;
      if (v.kind() == Value::Kind::Real && placeholder_of(v.real(), tag) == Placeholder::exact)
        tags.push_back(tag);
    }
  }
  return tags;
}

char* Journal::begin_record(std::size_t columns) {
  const std::size_t need = used_ + columns + detail::RecordSink::SLACK + 2;
  if (need > capacity_) grow(need);
  return text_.get() + used_;
}

void Journal::end_record(std::size_t length, std::size_t room) {
  char* end = text_.get() + used_ + length;
  end[0] = '\r';
  end[1] = '\n';
  used_ += length + 2;
  ends_.push_back(static_cast<std::uint32_t>(used_));
  rooms_.push_back(static_cast<std::uint32_t>(room));
  if (bytes() > limit_) {
    full_ = true;
    throw NotInJournal{"more records than the journal may hold"};
  }
}

void Journal::grow(std::size_t need) {
  // Record ends are kept in 32 bits.
  if (need > std::numeric_limits<std::uint32_t>::max() || need > limit_) {
    full_ = true;
    throw NotInJournal{"more records than the journal may hold"};
  }
  // A journal with a limit takes its room at once (it is used again and
  // again, and growing step by step would leave the steps behind).
  std::size_t capacity = std::max<std::size_t>(capacity_ * 2, std::size_t(1) << 16);
  while (capacity < need) capacity *= 2;
  if (limit_ != std::size_t(-1)) capacity = std::max(need, limit_);
  auto text = std::make_unique<char[]>(capacity);
  if (used_ != 0) std::memcpy(text.get(), text_.get(), used_);
  text_ = std::move(text);
  capacity_ = capacity;
}

void Journal::add(Op op, std::uint32_t count, const void* ref) {
  // Records of one kind and layout in a row make one entry; so do the
  // records of one list output.
  if (!entries_.empty()) {
    Entry& last = entries_.back();
    const bool same_writes =
        (op == Op::file || op == Op::console) && last.op == op && last.ref == ref;
    const bool same_list = op == Op::list && count > 0 && last.op == Op::list;
    if (same_writes || same_list) {
      last.count += count;
      return;
    }
  }
  entries_.push_back(Entry{op, count, ref});
}

// ---------------------------------------------------------------------------
// An Io on a journal

namespace {

// The streams of an Io on a journal: never written (everything goes into
// the journal); one per thread, so that nothing is shared.
std::ostream& no_stream() {
  static thread_local std::ostream none(nullptr);
  return none;
}

}  // namespace

Io::Io(Journal& journal, int channel, std::initializer_list<const char*> routines)
    : journal_(&journal),
      console_(no_stream()),
      errors_(no_stream()),
      routines_(routines),
      state_(std::make_unique<State>(*this)) {
  state_->journal_channel = channel;
  journal.channel_ = channel;
}

void Io::journal_routine(const char* name) {
  journal_->entries_.push_back(
      Journal::Entry{name ? Journal::Op::enter : Journal::Op::leave, 0, name});
}

bool Io::journal_write(int channel, const Layout* layout, std::span<const Value> values) {
  // Placeholders are not-a-numbers: most writes hold none.
  bool nan = false;
  for (const Value& v : values)
    nan = nan || (v.kind() == Value::Kind::Real && std::isnan(v.real()));
  if (!nan) return false;
  bool held = false;
  for (const Value& v : values) {
    if (v.kind() != Value::Kind::Real) continue;
    std::uint32_t tag = 0;
    const Placeholder p = placeholder_of(v.real(), tag);
    if (p == Placeholder::derived) journal_->unusable_ = true;
    if (p == Placeholder::exact) held = true;
  }
  if (!held) return false;
  // Kept as the write itself, its texts copied.
  Journal::Deferred d{channel, layout == nullptr, {}, {}};
  d.values.reserve(values.size());
  for (const Value& v : values) {
    if (v.kind() == Value::Kind::Text) {
      d.texts.push_back(std::make_unique<std::string>(v.text()));
      d.values.emplace_back(*d.texts.back());
    } else {
      d.values.push_back(v);
    }
  }
  journal_->entries_.push_back(Journal::Entry{
      Journal::Op::deferred, static_cast<std::uint32_t>(journal_->deferred_.size()), layout});
  journal_->deferred_.push_back(std::move(d));
  return true;
}

bool Io::identity(int channel, FileIdentity& identity) const {
  if (channel < 0 || static_cast<std::size_t>(channel) >= state_->channels.size()) return false;
  const auto& ch = state_->channels[static_cast<std::size_t>(channel)];
  return ch && ch->identity(identity);
}

// ---------------------------------------------------------------------------
// Commit

void Io::commit(const Journal& journal, const std::function<float(std::uint32_t)>& resolve) {
  // The journal's routines stand on top of this Io's own while their
  // records are written.
  struct Depth {
    std::vector<const char*>& routines;
    std::size_t depth;
    ~Depth() { routines.resize(depth); }
  } depth{routines_, routines_.size()};
  using Op = Journal::Op;
  const int channel = journal.channel_;
  const char* const text = journal.text_.get();
  const auto& entries = journal.entries_;
  const auto records_of = [&](const Journal::Entry& e) {
    return e.op == Op::file || e.op == Op::console || e.op == Op::list ? e.count : 0;
  };
  std::size_t record = 0;  // the next record of the journal
  std::size_t said = 0;    // the next character of the diagnostics' texts
  const auto begin_of = [&](std::size_t r) { return r == 0 ? 0u : journal.ends_[r - 1]; };
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Journal::Entry& e = entries[k];
    const auto* layout = static_cast<const Layout*>(e.ref);
    const auto ends = std::span<const std::uint32_t>(journal.ends_).subspan(record, records_of(e));
    const auto rooms =
        std::span<const std::uint32_t>(journal.rooms_).subspan(record, records_of(e));
    switch (e.op) {
      case Op::enter:
        routines_.push_back(static_cast<const char*>(e.ref));
        break;
      case Op::leave:
        routines_.pop_back();
        break;
      case Op::file: {
        Channel* ch = file(channel, false);
        // The records of the writes up to the next console record or
        // diagnostic go out in one copy when the buffer has room for what
        // each of them would have asked of it; otherwise write by write,
        // each as itself, its layout and routines named if it fails.
        std::size_t end = k, last_record = record;
        while (end < entries.size() &&
               (entries[end].op == Op::file || entries[end].op == Op::enter ||
                entries[end].op == Op::leave))
          last_record += records_of(entries[end++]);
        at_record_boundary();
        const auto batch = [&](const std::vector<std::uint32_t>& v) {
          return std::span<const std::uint32_t>(v).subspan(record, last_record - record);
        };
        if (Parts::append_formatted(*ch, text, batch(journal.ends_), batch(journal.rooms_),
                                    begin_of(record))) {
          for (std::size_t j = k + 1; j < end; ++j) {
            if (entries[j].op == Op::enter)
              routines_.push_back(static_cast<const char*>(entries[j].ref));
            if (entries[j].op == Op::leave) routines_.pop_back();
          }
          record = last_record;
          k = end - 1;
          continue;
        }
        Transfer t{channel, ch, layout, false, false};
        Parts::Under under(*this, t);
        Parts::put_formatted(*this, *ch, channel, text, ends, rooms, begin_of(record));
        break;
      }
      case Op::console:
      case Op::list: {
        // List output as Io::list shows it: the records of the last list
        // output are those a plain stop repeats.
        Transfer t{CONSOLE, nullptr, layout, false, false};
        Parts::Under under(*this, t);
        std::optional<Parts::Listing> listing;
        if (e.op == Op::list) listing.emplace(*this);
        for (std::size_t i = 0, at = begin_of(record); i < ends.size(); at = ends[i++])
          console_record(std::string_view(text + at, ends[i] - at - 2));
        break;
      }
      case Op::diagnostic:
        console_.flush();
        errors_.write(journal.texts_.data() + said, e.count);
        errors_.flush();
        said += e.count;
        break;
      case Op::deferred: {
        const Journal::Deferred& d = journal.deferred_[e.count];
        std::vector<Value> values = d.values;
        for (Value& v : values) {
          std::uint32_t tag = 0;
          if (v.kind() == Value::Kind::Real && placeholder_of(v.real(), tag) == Placeholder::exact)
            v = Value(resolve(tag));
        }
        if (d.list) {
          list(values);
        } else {
          write(d.channel, *layout, values);
        }
        break;
      }
    }
    record += ends.size();
  }
}

}  // namespace wolb2::records
