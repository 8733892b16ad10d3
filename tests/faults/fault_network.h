// The fault tests' network, its untouched run, and runs in a child process.
//
// The network (tests/faults/network) has five stations, one of them too
// short for the regression; a whole run writes some 1.5 MB, more than the
// output file's buffer, so a full disk or a signal can strike in the middle
// of a run.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "support/threads.h"

namespace wolb2::faults {

namespace fs = std::filesystem;

constexpr const char* OUTPUT = "T0300000.FST";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

inline bool contains(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

struct Outcome {
  int status = -1;
  std::string console, errors;
};

// A copy of the network in a scratch folder of its own.
class Network {
 public:
  Network() {
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("wolb2-faults-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy(fs::path(WOLB2_SOURCE_DIR) / "tests/faults/network", dir_,
             fs::copy_options::recursive);
  }
  ~Network() {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  fs::path operator/(const std::string& name) const { return dir_ / name; }
  const fs::path& dir() const { return dir_; }
  std::string file(const std::string& name) const { return slurp(dir_ / name); }
  std::string output() const { return slurp(dir_ / OUTPUT); }
  bool has_output() const { return fs::exists(fs::symlink_status(dir_ / OUTPUT)); }

  Outcome run(const wolb2::RunOptions& options = {}) const {
    std::ostringstream out;
    Outcome o = run(out, options);
    o.console = out.str();
    return o;
  }
  // A run with its console on `console` (Outcome::console stays empty).
  Outcome run(std::ostream& console, const wolb2::RunOptions& options) const {
    const wolb2::Clock clock{[] { return wolb2::DosDateTime{{1998, 3, 14}, {9, 26, 53, 58}}; }};
    std::ostringstream err;
    Outcome o;
    wolb2::RunOptions with_threads = options;
    with_threads.threads = wolb2::testing::test_threads();
    o.status = wolb2::WOLB2(dir_, clock, console, err, with_threads);
    o.errors = err.str();
    return o;
  }

 private:
  fs::path dir_;
};

// The run of the untouched network and its output file, for comparison.
struct Reference {
  Outcome run;
  std::string output;
};
inline const Reference& untouched() {
  static const Reference r = [] {
    Network net;
    Reference ref{net.run(), {}};
    ref.output = net.output();
    return ref;
  }();
  return r;
}
inline const Outcome& reference() { return untouched().run; }
inline const std::string& reference_output() { return untouched().output; }

// The records a diagnostic (a failed write, a run stopped by a signal)
// reports as in the output file.
inline std::optional<std::size_t> records_reported(const std::string& errors) {
  const std::string file = "file \"" + std::string(OUTPUT) + "\" (";
  const std::size_t line = errors.find(file);
  if (line == std::string::npos) return std::nullopt;
  const std::size_t end = errors.find("\r\n", line);
  const std::string text = errors.substr(line, end - line);
  if (text.ends_with("): no record is in the file")) return 0;
  const std::string lead = "): records 1 to ";
  const std::size_t at = text.find(lead);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t kept = std::stoul(text.substr(at + lead.size()));
  if (!text.ends_with(" are in the file, record " + std::to_string(kept + 1) +
                      " and those after it are not"))
    return std::nullopt;
  return kept;
}

// Runs in a child process: for limits and mounts that must not outlive the
// run, and for the child's own peak memory.

struct ChildOutcome {
  int code = -1;       // the child's exit code; SKIP when it could not set up
  std::string report;  // what the child wrote back
  long peak_rss_kb = 0;
};
constexpr int SKIP = 77;

// Runs `body` in a child; its return value is the exit code and `report`
// goes back to the parent. `feed`, if given, runs in the parent meanwhile.
inline ChildOutcome in_child(const std::function<int(std::string& report)>& body,
                             const std::function<void(pid_t child)>& feed = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    const int code = body(report);
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(pipe_fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  if (feed) feed(pid);
  ChildOutcome c;
  char buffer[4096];
  // A child that hangs is a finding, not a hung test: two minutes at most.
  pollfd report{pipe_fds[0], POLLIN, 0};
  for (;;) {
    if (::poll(&report, 1, 120000) <= 0) {
      ::kill(pid, SIGKILL);
      c.report += "(the child hung and was killed)";
      break;
    }
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    c.report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  c.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  c.peak_rss_kb = usage.ru_maxrss;
  return c;
}

}  // namespace wolb2::faults
