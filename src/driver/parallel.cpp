// The station loop with stations computed ahead (parallel.h; ARCHITECTURE.md,
// "Stations in parallel").
#include "driver/parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "records/journal.h"

namespace wolb2 {

namespace {

using records::FileIdentity;
using records::Io;
using records::Journal;

constexpr std::int32_t LUNDAT = LUNIN + 1;

// ---------------------------------------------------------------------------
// The run's areas as a station computed ahead sees them

// The areas by number, as the placeholders' tags name them; a tag is the
// area's number above the element's index.
constexpr std::size_t AREAS = 3;
constexpr std::uint32_t INDEX_BITS = 20;
constexpr std::size_t FARTHEST = (std::size_t(1) << INDEX_BITS) - 1;  // elements a tag can name

std::array<std::vector<float>*, AREAS> areas_of(RunAreas& a) { return {&a.WORK, &a.X, &a.SD}; }

float marker(std::size_t area, std::size_t index) {
  return records::placeholder(std::uint32_t((area + 1) << INDEX_BITS) |
                              std::uint32_t(std::min(index, FARTHEST)));
}

bool holds(float value, float marker) {
  return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(marker);
}

// What a station did to one area.
struct AreaEffect {
  std::size_t start_size = 0;  // the area's size when the station began
  std::size_t end_size = 0;    // and when it ended
  bool replaced = false;       // the station left the area `content`, whole
  std::vector<float> content;
  // Otherwise: the area grown or cut to end_size (as the engine grows it,
  // with zeros, or as a vector is cut), and these elements written.
  std::vector<std::pair<std::size_t, float>> writes;
  bool usable = true;  // false: a marker was found where the station put it
};

// A private area of a thread, each element holding its own marker
// between stations.
class MarkedArea {
 public:
  MarkedArea(std::size_t area, std::vector<float>& v) : area_(area), v_(v) {}

  void begin(std::size_t size) {
    if (!marked_ || v_.size() != size) {
      marked_ = false;
      v_.resize(size);
      for (std::size_t i = 0; i < size; ++i) v_[i] = marker(area_, i);
      marked_ = true;
    }
    start_size_ = size;
  }
  // The elements may no longer hold their markers.
  void forget() { marked_ = false; }

  // What the station left in the area; every element then holds its
  // marker again.
  AreaEffect end() {
    marked_ = false;  // until every element holds its marker again
    AreaEffect e;
    e.start_size = start_size_;
    e.end_size = v_.size();
    std::size_t own = 0;
    for (std::size_t i = 0; i < v_.size(); ++i) {
      if (holds(v_[i], marker(area_, i))) {
        ++own;
        continue;
      }
      std::uint32_t tag = 0;
      if (records::placeholder_of(v_[i], tag) != records::Placeholder::none) e.usable = false;
      e.writes.emplace_back(i, v_[i]);
    }
    // Beyond what a marker can name, an element copied from another would
    // look untouched.
    if (v_.size() > FARTHEST) e.usable = false;
    if (own == 0 && (v_.size() != start_size_ || !e.writes.empty())) {
      e.replaced = true;
      e.content = v_;
      e.writes.clear();
    }
    if (e.replaced || v_.size() != start_size_) {
      for (std::size_t i = 0; i < v_.size(); ++i) v_[i] = marker(area_, i);
    } else {
      for (const auto& [i, value] : e.writes) v_[i] = marker(area_, i);
    }
    marked_ = true;
    return e;
  }

 private:
  std::size_t area_;
  std::vector<float>& v_;
  std::size_t start_size_ = 0;
  bool marked_ = true;  // every element holds its marker
};

// The areas of one thread.
struct ThreadAreas {
  RunAreas areas;
  std::array<MarkedArea, AREAS> marked{MarkedArea(0, areas.WORK), MarkedArea(1, areas.X),
                                       MarkedArea(2, areas.SD)};
};

// ---------------------------------------------------------------------------
// A station computed ahead

struct Slot {
  // Set by the committer before the station is queued.
  std::int32_t ISTA = 0;
  StationHeader header;
  std::array<std::size_t, AREAS> sizes{};
  // Set by the thread that computes it.
  Journal journal;
  bool usable = false;
  std::array<AreaEffect, AREAS> effects;
  std::vector<std::uint32_t> tags;
  bool outgrown = false;  // the station wrote more than its journal's share
  bool done = false;      // under the pool's lock
};

struct Context {
  const std::filesystem::path& workdir;
  const RunParameters& P;
  const std::string& CDATE;
  const std::string& FNAME;
  std::int32_t LUNOUT;
  const RunOptions& options;
};

// The memory the journals of the stations in flight may take together.
// Each may take its share: a station that writes more (a control file that
// asks for a very long span of years) is left to the committer, and fewer
// stations, with larger shares, are sent ahead after it.
constexpr std::size_t JOURNALS_BUDGET = std::size_t(48) << 20;
// What a station's journal is taken to need before one has been seen:
// that of a station of a full-capacity run.
constexpr std::size_t FIRST_GUESS = std::size_t(5) << 20;

// Computes the station of the slot into its journal. Whatever goes wrong
// (a stop, a fatal error, what the journal cannot hold, too little memory)
// leaves the slot unusable and the committer runs the station itself.
void compute(const Context& c, Slot& s, ThreadAreas& t) noexcept {
  s.usable = false;
  try {
    s.journal.clear();
    for (std::size_t a = 0; a < AREAS; ++a) t.marked[a].begin(s.sizes[a]);
    bool ok = true;
    try {
      Io io(s.journal, c.LUNOUT, {"WOLB2"});
      if (c.options.open_error) io.fail_file_opens(c.options.open_error);
      station(io, c.workdir, c.P, c.CDATE, c.FNAME, c.LUNOUT, s.ISTA, s.header, t.areas);
    } catch (...) {
      ok = false;
    }
    s.outgrown = s.journal.full();
    bool areas_usable = true;
    for (std::size_t a = 0; a < AREAS; ++a) {
      s.effects[a] = t.marked[a].end();
      areas_usable = areas_usable && s.effects[a].usable;
    }
    s.tags = s.journal.placeholder_tags();
    s.usable = ok && areas_usable && !s.journal.unusable();
  } catch (...) {
    // The areas may hold anything now: marked afresh for the next station.
    for (MarkedArea& m : t.marked) m.forget();
  }
}

// ---------------------------------------------------------------------------
// The threads

// A thread computes only stations at least this far after the committer's:
// the station due next, and the three after it, are left to the committer
// to compute itself (without a journal, the cheaper way) when no thread has
// begun them by then. With threads to spare they are begun long before;
// with few, the committer does a share of the computing, which a station
// written from a journal costs it in copying.
constexpr std::int32_t LEAD = 4;

class Pool {
 public:
  // `lead`: how far after the committer's station a thread begins one;
  // with 0 the committer always waits for the threads.
  Pool(int threads, std::int32_t lead, const Context& c) : lead_(lead), context_(c) {
    for (int i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
      } catch (...) {
        break;  // fewer threads; with none, every station is the committer's
      }
    }
  }
  ~Pool() {
    for (auto& t : threads_) t.request_stop();
    threads_.clear();
  }
  bool running() const { return !threads_.empty(); }

  // Queues a station, in station order.
  void queue(Slot& s) {
    {
      std::lock_guard lock(mutex_);
      s.done = false;
      queued_.push_back(&s);
    }
    work_.notify_one();
  }

  // The committer's turn at the slot's station: true when no thread has
  // begun it (it is taken off the queue, for the committer to compute in
  // its turn), false once a thread has computed it. While the committer
  // waits for it, it computes stations ahead itself, on `areas`.
  bool take_or_wait(Slot& s, ThreadAreas& areas) {
    std::unique_lock lock(mutex_);
    head_ = s.ISTA;
    const auto at = std::find(queued_.begin(), queued_.end(), &s);
    if (lead_ > 0 && at != queued_.end()) {
      queued_.erase(at);
      return true;
    }
    while (!s.done) {
      const auto other = next_for_thread();
      if (other == queued_.end()) {
        done_.wait(lock, [&] { return s.done; });
        break;
      }
      Slot& o = **other;
      queued_.erase(other);
      lock.unlock();
      compute(context_, o, areas);
      lock.lock();
      o.done = true;
    }
    return false;
  }

 private:
  // The first queued station far enough ahead of the committer's.
  std::deque<Slot*>::iterator next_for_thread() {
    return std::find_if(queued_.begin(), queued_.end(),
                        [&](const Slot* s) { return s->ISTA >= head_ + lead_; });
  }

  void work(std::stop_token stop) {
    ThreadAreas areas;
    for (;;) {
      Slot* s = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (!work_.wait(lock, stop, [&] { return next_for_thread() != queued_.end(); })) return;
        const auto at = next_for_thread();
        s = *at;
        queued_.erase(at);
      }
      compute(context_, *s, areas);
      {
        std::lock_guard lock(mutex_);
        s->done = true;
      }
      done_.notify_all();
    }
  }

  const std::int32_t lead_;
  const Context& context_;
  std::mutex mutex_;
  std::condition_variable_any work_;
  std::condition_variable done_;
  std::deque<Slot*> queued_;  // not yet begun, in station order
  std::int32_t head_ = 1;     // the committer's station
  std::vector<std::jthread> threads_;
};

// ---------------------------------------------------------------------------
// The header records read ahead, on a descriptor of their own

class HeaderAhead {
 public:
  // (Its Io writes nothing: the output channel is named only because an Io
  // on a journal has one.)
  HeaderAhead(const std::filesystem::path& workdir, const RunParameters& P, std::int32_t LUNOUT,
              const RunOptions& options)
      : io_(journal_, LUNOUT, {"WOLB2"}) {
    if (options.open_error) io_.fail_file_opens(options.open_error);
    try {
      io_.connect_existing(LUNHDR, dos_name(P.FILHDR), find_existing(workdir, P.FILHDR));
      good_ = true;
    } catch (...) {
      good_ = false;
    }
  }
  bool good() const { return good_; }
  // The next record; false (and no more) once a read fails.
  bool read(StationHeader& h) {
    if (!good_) return false;
    try {
      h = StationHeader{};
      read_header(io_, h);
    } catch (...) {
      good_ = false;
    }
    return good_;
  }

 private:
  Journal journal_;  // never written: the reads alone
  Io io_;
  bool good_ = false;
};

// What computes stations ahead: the slots of the stations in flight, the
// header records read ahead, and the threads.
struct Ahead {
  Ahead(const Context& c, std::size_t most, std::int32_t lead)
      : header(c.workdir, c.P, c.LUNOUT, c.options), pool(c.options.threads - 1, lead, c) {
    for (std::size_t i = 0; i < most; ++i) {
      slots.push_back(std::make_unique<Slot>());
      free.push_back(slots.back().get());
    }
  }
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<Slot*> free;      // the last given back is used first: its memory is warm
  std::deque<Slot*> in_flight;  // in station order
  HeaderAhead header;
  ThreadAreas own_areas;  // for the stations the committer computes ahead while it waits
  Pool pool;              // last: its threads end before the slots go
};

}  // namespace

void parallel_stations(Io& io, const std::filesystem::path& workdir, const RunParameters& P,
                       const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
                       RunAreas& areas, const RunOptions& options) {
  const Context context{workdir, P, CDATE, FNAME, LUNOUT, options};
  StationsComputed ignored;
  StationsComputed& computed = options.computed ? *options.computed : ignored;
  const int threads = options.threads;
  FileIdentity output{};
  const bool output_known = io.identity(LUNOUT, output);

  // The committer is one of the threads. Stations in flight, each in a
  // slot of its own: at most one per thread, those left to the committer,
  // and two more for the threads to go on with while the committer writes;
  // and no more than the journals' memory allows, from the largest seen.
  const int workers = threads - 1;
  const std::size_t most = std::size_t(std::max(1, std::min(P.NSTA, workers + LEAD + 2)));
  std::size_t largest = 0;  // the largest journal seen, 0 before the first
  const auto in_flight_allowed = [&] {
    const std::size_t need = largest == 0 ? FIRST_GUESS : largest + largest / 4;
    return std::clamp<std::size_t>(JOURNALS_BUDGET / need, 2, most);
  };
  std::unique_ptr<Ahead> made;
  try {
    made = std::make_unique<Ahead>(context, most, options.every_station_ahead ? 0 : LEAD);
  } catch (const std::bad_alloc&) {
    // Too little memory for the threads and the stations in flight: the
    // stations one after the other, as with one thread.
    return stations_in_turn(io, workdir, P, CDATE, FNAME, LUNOUT, areas);
  }
  std::vector<Slot*>& free = made->free;
  std::deque<Slot*>& in_flight = made->in_flight;
  HeaderAhead& ahead = made->header;
  Pool& pool = made->pool;

  // Whether the station computed ahead can stand for the station now.
  const auto usable = [&](const Slot& s, const StationHeader& header) {
    if (!s.usable || !(s.header == header)) return false;
    const auto now = areas_of(areas);
    std::array<bool, AREAS> referenced{};
    for (const std::uint32_t tag : s.tags) {
      const std::size_t a = (tag >> INDEX_BITS) - 1;
      if (a >= AREAS || (tag & FARTHEST) == FARTHEST) return false;
      referenced[a] = true;
    }
    // An area the station read, wrote in part, grew or cut must have had
    // the size the station began with.
    for (std::size_t a = 0; a < AREAS; ++a) {
      const AreaEffect& e = s.effects[a];
      const bool depends =
          referenced[a] || (!e.replaced && (!e.writes.empty() || e.end_size != e.start_size));
      if (depends && now[a]->size() != e.start_size) return false;
    }
    // The data file it read is the file the name finds now, unchanged, and
    // not the output file.
    for (const Journal::FileRead& f : s.journal.files_read()) {
      if (f.channel != LUNDAT) return false;
      if (output_known && f.identity.device == output.device && f.identity.inode == output.inode)
        return false;
      FileIdentity now_file;
      if (!records::file_identity(
              find_existing(workdir, P.FILDAT[static_cast<std::size_t>(s.ISTA - 1)]), now_file) ||
          !(now_file == f.identity))
        return false;
    }
    return true;
  };

  std::int32_t next = 1;  // the next station to queue
  std::int32_t ISTA = 0;
  do {
    ++ISTA;
    const auto sizes = areas_of(areas);
    // Far areas cannot be followed element by element: the rest of the run
    // is the committer's.
    const bool followed =
        std::none_of(sizes.begin(), sizes.end(), [](auto* v) { return v->size() > FARTHEST; });
    for (; followed && pool.running() && next <= P.NSTA && !free.empty() &&
           in_flight.size() < in_flight_allowed();
         ++next) {
      Slot& s = *free.back();
      if (!ahead.read(s.header)) break;
      free.pop_back();
      s.journal.limit(JOURNALS_BUDGET / in_flight_allowed());
      s.ISTA = next;
      for (std::size_t a = 0; a < AREAS; ++a) s.sizes[a] = sizes[a]->size();
      in_flight.push_back(&s);
      pool.queue(s);
    }

    // The station's turn: its header record on the run's own channel.
    StationHeader header;
    read_header(io, header);
    Slot* s = nullptr;
    if (!in_flight.empty() && in_flight.front()->ISTA == ISTA) {
      s = in_flight.front();
      in_flight.pop_front();
    }
    bool committed = false, begun_ahead = false;
    if (s) {
      begun_ahead = !pool.take_or_wait(*s, made->own_areas);
      // A journal that outgrew its share asks for twice the share next time.
      if (begun_ahead)
        largest = std::max(largest, s->outgrown ? 2 * s->journal.limit() : s->journal.bytes());
      if (begun_ahead && usable(*s, header)) {
        ++computed.ahead;
        const auto now = areas_of(areas);
        io.commit(s->journal, [&](std::uint32_t tag) {
          return (*now[(tag >> INDEX_BITS) - 1])[tag & FARTHEST];
        });
        for (std::size_t a = 0; a < AREAS; ++a) {
          AreaEffect& e = s->effects[a];
          if (e.replaced) {
            now[a]->swap(e.content);
          } else {
            now[a]->resize(e.end_size, 0.0f);
            for (const auto& [i, value] : e.writes) (*now[a])[i] = value;
          }
        }
        committed = true;
      }
      free.push_back(s);
    }
    if (!committed) {
      ++(begun_ahead ? computed.again : computed.in_turn);
      station(io, workdir, P, CDATE, FNAME, LUNOUT, ISTA, header, areas);
    }
  } while (ISTA < P.NSTA);
}

}  // namespace wolb2
