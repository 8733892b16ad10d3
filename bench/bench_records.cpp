// The record layer's hot path: real fields against std::to_chars of the
// same float with the same digits, and whole trace records written to a
// file against memcpy + buffered fwrite of the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "records/edit_out.h"
#include "records/records.h"

namespace {

using wolb2::records::Io;
using wolb2::records::Layout;
namespace edit = wolb2::records::edit;

// Values such as the trace lines carry: data and transformed data, mostly
// a few units to a few thousands, some missing markers, some small.
std::vector<float> trace_values() {
  // The fixed seed makes each call return the same 4096 values, so a field benchmark and its
  // std::to_chars counterpart format identical input.
  std::mt19937 random(42);
  std::uniform_real_distribution<float> data(0.0f, 2000.0f);
  std::uniform_real_distribution<float> small(-3.0f, 3.0f);
  // The size is a power of two so that the benchmarks can wrap an index with & 4095. Changing it
  // means changing those masks and the 4096 in copied_records.
  std::vector<float> v(4096);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The marker test comes first. In each 16 values, index 0 is the marker, indices 1, 5, 9 and
    // 13 are small, and the other eleven are data.
    v[i] = i % 16 == 0 ? 100099.0f : i % 4 == 1 ? small(random) : data(random);
  }
  return v;
}

// ---------------------------------------------------------------------------
// One real field

void BM_Field_G11_4(benchmark::State& state) {
  const auto v = trace_values();
  char field[16];
  std::size_t i = 0;
  for (auto _ : state) {
    edit::general(field, 11, 4, v[i++ & 4095]);
    // Nothing reads the field, so without this the compiler could drop the formatting being timed.
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_Field_G11_4);

void BM_ToChars_General4(benchmark::State& state) {  // the same four significant digits
  const auto v = trace_values();
  char field[32];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r =
        std::to_chars(field, field + sizeof field, v[i++ & 4095], std::chars_format::general, 4);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_ToChars_General4);

void BM_Field_F10_3(benchmark::State& state) {
  const auto v = trace_values();
  char field[16];
  std::size_t i = 0;
  for (auto _ : state) {
    edit::fixed(field, 10, 3, v[i++ & 4095]);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_Field_F10_3);

void BM_ToChars_Fixed3(benchmark::State& state) {
  const auto v = trace_values();
  char field[64];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(field, field + sizeof field, v[i++ & 4095], std::chars_format::fixed, 3);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_ToChars_Fixed3);

void BM_Field_List_Real(benchmark::State& state) {
  const auto v = trace_values();
  char field[16];
  std::size_t i = 0;
  for (auto _ : state) {
    edit::list_real(field, v[i++ & 4095]);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_Field_List_Real);

void BM_ToChars_Fixed8(benchmark::State& state) {
  const auto v = trace_values();
  // The longest value here is the marker: 100099.00000000 takes 15 characters, so std::to_chars
  // does not run out of room and return early with an error.
  char field[64];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(field, field + sizeof field, v[i++ & 4095], std::chars_format::fixed, 8);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(field);
  }
}
BENCHMARK(BM_ToChars_Fixed8);

// ---------------------------------------------------------------------------
// Whole records to a file

// A file in a scratch folder, started afresh every so many records so that
// the benchmark's files stay small.
class Scratch {
 public:
  // /dev/shm is held in memory on Linux, which keeps disk speed out of the timings. The folder
  // name depends on the process id alone, so only one Scratch may live at a time in a process: the
  // destructor of one would remove the files of another.
  Scratch() {
    const std::filesystem::path shm("/dev/shm");
    dir_ = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
           ("wolb2-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  // Only a name is returned; the caller creates the file. The previous file is deleted first, so
  // the caller must be finished with it. On the first call there is no file "0", which remove
  // accepts without an error.
  std::filesystem::path next() {
    std::filesystem::remove(dir_ / std::to_string(serial_));
    return dir_ / std::to_string(++serial_);
  }

 private:
  std::filesystem::path dir_;
  int serial_ = 0;
};

constexpr std::size_t RESTART = 1 << 18;  // records per file

template <typename Write>
void layout_records(benchmark::State& state, const Layout& layout, Write write) {
  const auto v = trace_values();
  Scratch scratch;
  std::ostringstream console, errors;
  auto io = std::make_unique<Io>(console, errors);
  io->connect_new(20, "BENCH", scratch.next());
  std::size_t i = 0, n = 0;
  for (auto _ : state) {
    write(*io, layout, v, i);
    // The index is never wrapped here; the write functions mask it. A step of 4 means that v[i] is
    // never one of the small values, and that it is the marker in one record out of four.
    i += 4;
    if (++n == RESTART) {
      // Replacing the file is kept out of the measured time. The assignment destroys the old Io
      // before next() deletes the file it was writing.
      state.PauseTiming();
      io = std::make_unique<Io>(console, errors);
      io->connect_new(20, "BENCH", scratch.next());
      n = 0;
      state.ResumeTiming();
    }
  }
}

// The same records, made once, copied and written with buffered stdio.
template <typename Write>
void copied_records(benchmark::State& state, const Layout& layout, Write write) {
  const auto v = trace_values();
  Scratch scratch;
  std::vector<std::string> records;
  {
    std::ostringstream console, errors;
    Io io(console, errors);
    const auto path = scratch.next();
    io.run([&] {
      io.connect_new(20, "BENCH", path);
      // This gives 1024 records. The masks 255 and 31 used for the integers divide 4096 evenly, so
      // layout_records repeats the same 1024 records once its index passes 4096, and both sides
      // write the same bytes.
      for (std::size_t i = 0; i < 4096; i += 4) write(io, layout, v, i);
    });
    // The file is read while io still exists, so the records have to be in it by the time run
    // returns.
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) records.push_back(line + "\n");  // CR LF kept
  }
  const auto open = [&] {
    std::FILE* f = std::fopen(scratch.next().c_str(), "wb");
    // setvbuf has to come before any other operation on the stream. With a buffer of 1 MiB most
    // fwrite calls only copy memory.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return f;
  };
  std::FILE* f = open();
  // Must hold the longest record with its line end, since the memcpy below checks nothing. IPRED
  // is the longest, with 79 characters plus CR LF.
  char buf[1024];
  std::size_t i = 0, n = 0;
  for (auto _ : state) {
    const std::string& r = records[i++ % records.size()];
    std::memcpy(buf, r.data(), r.size());
    benchmark::DoNotOptimize(buf);
    std::fwrite(buf, 1, r.size(), f);
    if (++n == RESTART) {
      state.PauseTiming();
      std::fclose(f);
      f = open();
      n = 0;
      state.ResumeTiming();
    }
  }
  // Closed before scratch goes out of scope and removes the folder; this last flush falls outside
  // the timed loop.
  std::fclose(f);
}

// The unit number 20 must match the one given to connect_new in both templates.
const auto TRNSFR = [](Io& io, const Layout& l, const std::vector<float>& v, std::size_t i) {
  io.write(20, l, {static_cast<int>(i & 255), v[i & 4095]});
};
const auto IPRED = [](Io& io, const Layout& l, const std::vector<float>& v, std::size_t i) {
  io.write(20, l, {static_cast<int>(i & 31), v[i & 4095], v[(i + 1) & 4095], v[(i + 2) & 4095]});
};
// Eight items for the eight fields of 2I4,I3,5F10.3. The marker, 100099.000, fills its ten columns
// exactly. The fifth real, at i + 4, is also the first real of the next record.
const auto STATS = [](Io& io, const Layout& l, const std::vector<float>& v, std::size_t i) {
  io.write(20, l,
           {1951, 1990, 40, v[i & 4095], v[(i + 1) & 4095], v[(i + 2) & 4095], v[(i + 3) & 4095],
            v[(i + 4) & 4095]});
};

// The layout is parsed once, on the first call. The callers pass it as an argument, so the parsing
// is over before the timed loop begins.
const Layout& trnsfr() {
  static const Layout l("(' TRNSFR: I=',I5,'OUT(I)=',G11.4)");
  return l;
}
const Layout& ipred() {
  static const Layout l(
      "('IPRED=',I5,'WORK(IPRED,1)=',G11.4,'WORK(IPRED,IYR)=',G11.4,'WOLB=',G11.4)");
  return l;
}
const Layout& stats() {
  static const Layout l("('STATS',2I4,I3,5F10.3)");
  return l;
}

void BM_Record_TRNSFR(benchmark::State& s) { layout_records(s, trnsfr(), TRNSFR); }
void BM_Copy_TRNSFR(benchmark::State& s) { copied_records(s, trnsfr(), TRNSFR); }
void BM_Record_IPRED(benchmark::State& s) { layout_records(s, ipred(), IPRED); }
void BM_Copy_IPRED(benchmark::State& s) { copied_records(s, ipred(), IPRED); }
void BM_Record_STATS(benchmark::State& s) { layout_records(s, stats(), STATS); }
void BM_Copy_STATS(benchmark::State& s) { copied_records(s, stats(), STATS); }
BENCHMARK(BM_Record_TRNSFR);
BENCHMARK(BM_Copy_TRNSFR);
BENCHMARK(BM_Record_IPRED);
BENCHMARK(BM_Copy_IPRED);
BENCHMARK(BM_Record_STATS);
BENCHMARK(BM_Copy_STATS);

}  // namespace

BENCHMARK_MAIN();
