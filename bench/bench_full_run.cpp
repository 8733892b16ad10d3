// A whole run at full capacity (350 stations, 200-year series, 14
// frequencies, about 170 forecast origins per station), in-process, measured
// against copying the output file it wrote to a new file: the least a
// program that writes those bytes can cost. A smaller network runs first,
// so that the peak memory of the two shows whether it grows with the
// number of stations.
//
// The fixture folder is generated into the temporary directory and removed
// afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "full_run_fixture.h"

namespace {

namespace fs = std::filesystem;

// The console of the run: thrown away.
class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The error stream of the run: only its last characters are kept, enough
// for the termination line (the diagnostics of the forecasts that cannot be
// raised to their power would otherwise pile up in memory).
class Tail : public std::streambuf {
 public:
  std::string text() const { return kept_; }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) keep(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) keep(s[i]);
    return n;
  }

 private:
  void keep(char c) {
    kept_.push_back(c);
    if (kept_.size() > 512) kept_.erase(0, 256);
  }
  std::string kept_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Copies `from` to a new file `to` through a user-space buffer, as a
// program writing the same bytes would; returns the seconds taken.
double copy_seconds(const fs::path& from, const fs::path& to) {
  const auto t0 = std::chrono::steady_clock::now();
  const int in = ::open(from.c_str(), O_RDONLY);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  std::vector<char> buf(std::size_t(1) << 20);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, std::size_t(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  ::close(in);
  ::close(out);
  return seconds_since(t0);
}

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_FullRun(benchmark::State& state) {
  wolb2::bench::FullRun f;
  f.stations = int(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("wolb2-full-run-" + std::to_string(::getpid()) +
                                                    "-" + std::to_string(f.stations));
  fs::remove_all(dir);
  wolb2::bench::write_full_run_fixture(dir, f);
  const fs::path output = dir / "T0700000.FST";
  const fs::path copy = dir / "COPY.FST";
  const wolb2::Clock clock{[] { return wolb2::DosDateTime{{1998, 3, 15}, {10, 42, 0, 0}}; }};

  double run_s = 0.0, copy_s = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
    fs::remove(copy);
    Discard discard;
    std::ostream console(&discard);
    Tail tail;
    std::ostream errors(&tail);
    ::sync();  // the run and the copy each start without dirty pages to write back
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    wolb2::WOLB2(dir, clock, console, errors);
    run_s += seconds_since(t0);

    state.PauseTiming();
    if (tail.text().find("Execution terminated : DONE") == std::string::npos) {
      state.SkipWithError(("the run did not end with DONE: " + tail.text()).c_str());
      break;
    }
    ::sync();
    copy_s += copy_seconds(output, copy);
    state.ResumeTiming();
  }
  if (fs::exists(output)) {
    state.counters["output_GB"] = double(fs::file_size(output)) / 1e9;
  }
  state.counters["copy_s"] = copy_s / double(state.iterations());
  state.counters["run_over_copy"] = copy_s > 0.0 ? run_s / copy_s : 0.0;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  fs::remove_all(dir);
}

BENCHMARK(BM_FullRun)->Arg(35)->Arg(350)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
