// A whole run at full capacity (350 stations, 200-year series, 14
// frequencies, about 170 forecast origins per station), measured against
// copying the output file it wrote to a new file: the least a program that
// writes those bytes can cost. The run is measured with 1, 2, 4 and 8
// threads and with one per processor available (-j), side by side: every
// round runs each of them once, each followed by the copy of its own
// output, and the medians of the rounds are reported. Each run is a child
// process of its own, so that its peak memory is its own.
//
//   bench_full_run                        all processors
//   taskset -c 0,1 bench_full_run         two processors: 1 and 2 threads
//
// A network of 35 stations runs first, so that the peak memory of the two
// shows whether it grows with the number of stations. The fixture folders
// are generated into the temporary directory and removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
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

int processors_available() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// 1, 2, 4 and 8 threads as far as there are processors for them, and one
// per processor.
std::vector<int> thread_counts() {
  const int all = processors_available();
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8})
    if (n < all) counts.push_back(n);
  counts.push_back(all);
  return counts;
}

struct RunMeasure {
  double seconds = 0.0;
  double peak_mb = 0.0;
  bool done = false;
};

// One run in a child process: its wall time (fork to exit) and peak memory.
RunMeasure run_child(const fs::path& dir, int threads) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    Discard discard;
    std::ostream console(&discard);
    Tail tail;
    std::ostream errors(&tail);
    const wolb2::Clock clock{[] { return wolb2::DosDateTime{{1998, 3, 15}, {10, 42, 0, 0}}; }};
    wolb2::RunOptions options;
    options.threads = threads;
    wolb2::WOLB2(dir, clock, console, errors, options);
    ::_exit(tail.text().find("Execution terminated : DONE") == std::string::npos ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunMeasure m;
  m.seconds = seconds_since(t0);
  m.peak_mb = double(usage.ru_maxrss) / 1024.0;
  m.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_FullRun(benchmark::State& state) {
  wolb2::bench::FullRun f;
  f.stations = int(state.range(0));
  const int rounds = int(state.range(1));
  const fs::path dir = fs::temp_directory_path() / ("wolb2-full-run-" + std::to_string(::getpid()) +
                                                    "-" + std::to_string(f.stations));
  fs::remove_all(dir);
  wolb2::bench::write_full_run_fixture(dir, f);
  const fs::path output = dir / "T0700000.FST";
  const fs::path copy = dir / "COPY.FST";
  const std::vector<int> counts = thread_counts();

  std::map<int, std::vector<double>> run_s, copy_s, ratio;
  std::map<int, double> peak;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (const int threads : counts) {
        fs::remove(output);
        fs::remove(copy);
        ::sync();  // the run and the copy each start without dirty pages to write back
        const RunMeasure m = run_child(dir, threads);
        if (!m.done) {
          state.SkipWithError("the run did not end with DONE");
          break;
        }
        ::sync();
        const double c = copy_seconds(output, copy);
        run_s[threads].push_back(m.seconds);
        copy_s[threads].push_back(c);
        ratio[threads].push_back(m.seconds / c);
        peak[threads] = std::max(peak[threads], m.peak_mb);
      }
    }
  }
  if (fs::exists(output)) state.counters["output_GB"] = double(fs::file_size(output)) / 1e9;
  const double serial = median(run_s[1]);
  for (const int threads : counts) {
    const std::string j = std::string("j").append(std::to_string(threads)).append("_");
    state.counters[j + "run_s"] = median(run_s[threads]);
    state.counters[j + "run_over_copy"] = median(ratio[threads]);
    state.counters[j + "peak_rss_MB"] = peak[threads];
    if (threads != 1) state.counters[j + "speedup"] = serial / median(run_s[threads]);
  }
  std::vector<double> all_copies;
  for (const auto& [threads, v] : copy_s) all_copies.insert(all_copies.end(), v.begin(), v.end());
  state.counters["copy_s"] = median(all_copies);
  fs::remove_all(dir);
}

// Stations, rounds.
BENCHMARK(BM_FullRun)
    ->Args({35, 3})
    ->Args({350, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
