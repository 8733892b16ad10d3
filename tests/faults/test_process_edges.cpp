// The program at the edges of its process: a signal that stops the run, a
// file size limit, a reader that goes away, a terminal, a memory limit. The
// built wolb2 runs in a child process with the limit or the signal set up
// as a shell would set it; its output file is compared with the untouched
// run's, whose date stamp the child's own clock replaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "fault_network.h"

namespace {

using namespace wolb2::faults;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The network made larger and made to wait

// The network's five stations `times` over: a run of tens of megabytes,
// long enough to be stopped at a random moment.
void repeat_stations(const Network& net, int times) {
  const std::string control = slurp(net / "WOLB/WOLB.NL");
  std::string head, stations, tail;
  std::size_t count_at = 0;
  for (std::size_t at = 0; at < control.size();) {
    const std::size_t end = control.find('\n', at) + 1;
    const std::string line = control.substr(at, end - at);
    if (line.rfind("NSTA ", 0) == 0) {
      count_at = head.size();
    } else if (line.rfind("FILDAT", 0) == 0) {
      stations += line;
    } else {
      (stations.empty() ? head : tail) += line;
    }
    at = end;
  }
  std::string all = head.substr(0, count_at) + "NSTA   " + std::to_string(5 * times) + "\n";
  for (int i = 0; i < times; ++i) all += stations;
  put_file(net / "WOLB/WOLB.NL", all + tail);
  const std::string header = slurp(net / "WOLB/STATIONS.HDR");
  std::string headers;
  for (int i = 0; i < times; ++i) headers += header;
  put_file(net / "WOLB/STATIONS.HDR", headers);
}

// The output file with its date stamps (the run's clock) as zeros: the
// DATE IS records and columns 59-64 of the START records.
std::string undated(std::string file) {
  for (std::size_t at = 0; at < file.size(); at = file.find('\n', at) + 1) {
    if (file.compare(at, 8, "DATE IS ") == 0 && at + 18 <= file.size())
      file.replace(at + 8, 10, 10, '0');
    if (file.compare(at, 5, "START") == 0 && at + 64 <= file.size())
      file.replace(at + 58, 6, 6, '0');
    if (file.find('\n', at) == std::string::npos) break;
  }
  return file;
}

// The untouched run of a network, in-process, before anything is done to it.
struct Untouched {
  std::string console, output;  // the output without its date stamps
};
Untouched untouched_run(const Network& net) {
  const Outcome o = net.run();
  EXPECT_EQ(o.status, 0) << o.errors;
  Untouched u{o.console, undated(net.output())};
  fs::remove(net / OUTPUT);
  return u;
}

// The records before station 2's DATE IS record: what the output file holds
// while the run waits for station 2's data.
std::string before_second_station_data(const std::string& output) {
  const std::size_t first = output.find("DATE IS ");
  return output.substr(0, output.find("\nDATE IS ", first) + 1);
}

// Station 2's data file becomes a FIFO that the test feeds, so that the run
// waits there; station 5, which named the same file, reads station 1's.
void wait_at_second_station(const Network& net) {
  std::string control = slurp(net / "WOLB/WOLB.NL");
  const std::size_t fifth = control.rfind("DATA\\ST2.DAT");
  control.replace(fifth, 12, "DATA\\ST1.DAT");
  put_file(net / "WOLB/WOLB.NL", control);
}

// Feeds a FIFO once the run has opened it, in a thread of its own: first
// it opens the FIFO for writing as soon as the run waits on it, then, once
// released, writes the file's bytes and closes it.
class FifoFeeder {
 public:
  FifoFeeder(const fs::path& path, std::string bytes) : bytes_(std::move(bytes)) {
    fs::remove(path);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this, path] { feed(path); });
  }
  ~FifoFeeder() {
    stop_ = true;
    release_ = true;
    thread_.join();
  }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

  // Waits until the run waits on the FIFO; false if `child` ended first.
  bool wait_until_opened(pid_t child) {
    while (!opened_) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0)
        return false;
      ::usleep(1000);
    }
    return true;
  }
  void release() { release_ = true; }

 private:
  void feed(const fs::path& path) {
    // A run that ends before it has read the FIFO makes the write fail
    // (EPIPE), not the test end.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    int fd = -1;
    while (!stop_ && (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
      ::usleep(1000);  // ENXIO: nobody reads the FIFO yet
    if (fd < 0) return;
    opened_ = true;
    while (!release_) ::usleep(1000);
    ::fcntl(fd, F_SETFL, 0);
    if (!stop_) {
      for (std::size_t done = 0; done < bytes_.size();) {
        const ssize_t n = ::write(fd, bytes_.data() + done, bytes_.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }

  std::string bytes_;
  std::thread thread_;
  std::atomic<bool> opened_{false}, release_{false}, stop_{false};
};

// ---------------------------------------------------------------------------
// The built program in a child process

// Starts wolb2 in `dir` with its standard output and error on `out` and
// `err`, as a shell starts a command: the signals at their defaults and
// none blocked. `before_exec` runs in the child after the fork (only
// async-signal-safe calls: a limit, a terminal mode).
pid_t start_wolb2(const fs::path& dir, int out, int err,
                  const std::function<void()>& before_exec = {}) {
  const std::string folder = dir.string();
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    if (before_exec) before_exec();
    ::execl(WOLB2_EXE, WOLB2_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The child's exit status, or 1000 + the signal that killed it; with
// `errors` (a pipe's reading end), what the child writes there meanwhile
// goes into `text`. A child that hangs is a finding, not a hung test: two
// minutes at most.
int finish(pid_t child, int errors = -1, std::string* text = nullptr) {
  int status = 0;
  char buffer[4096];
  for (int waited_ms = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited_ms) {
    if (waited_ms == 120000) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the run hung and was killed";
      return -1;
    }
    pollfd p{errors, POLLIN, 0};
    if (errors >= 0 && ::poll(&p, 1, 1) > 0) {
      const ssize_t n = ::read(errors, buffer, sizeof buffer);
      if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
    } else if (errors < 0) {
      ::usleep(1000);
    }
  }
  if (errors >= 0)
    for (ssize_t n; (n = ::read(errors, buffer, sizeof buffer)) > 0;)
      text->append(buffer, static_cast<std::size_t>(n));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int create_file(const fs::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

struct Finished {
  int code = -1;
  std::string console, errors;
};

// Runs wolb2 in the network with its console in a file beside it and its
// error stream through a pipe (no file size limit cuts it short); `during`
// runs in the parent while the child runs.
Finished run_wolb2(const Network& net, const std::function<void()>& before_exec = {},
                   const std::function<void(pid_t)>& during = {}) {
  const int out = create_file(net / "console.txt");
  int err[2];
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t child = start_wolb2(net.dir(), out, err[1], before_exec);
  ::close(out);
  ::close(err[1]);
  if (during) during(child);
  Finished f;
  f.code = finish(child, err[0], &f.errors);
  ::close(err[0]);
  f.console = slurp(net / "console.txt");
  return f;
}

// The output file holds the first records of the untouched run's file,
// whole (unless the disk took only part of the last), exactly as many as
// the diagnostic says.
void expect_whole_records_as_reported(const Network& net, const std::string& errors,
                                      const std::string& untouched_output, bool last_cut = false) {
  const std::string file = undated(net.output());
  if (!last_cut) {
    EXPECT_TRUE(file.empty() || file.ends_with("\r\n")) << "a record cut short";
  }
  EXPECT_TRUE(untouched_output.compare(0, file.size(), file) == 0)
      << "not the start of the untouched run's file";
  const std::optional<std::size_t> reported = records_reported(errors);
  ASSERT_TRUE(reported) << errors;
  EXPECT_EQ(*reported, count(file, "\r\n")) << errors;
}

const char* name_of(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// The diagnostic of a run stopped by `signal`: what stopped it, then which
// records the output file holds.
void expect_interrupted(const std::string& errors, int signal) {
  const std::string first = "\r\nwolb2: interrupted by " + std::string(name_of(signal)) +
                            " (signal " + std::to_string(signal) +
                            "): the run stopped between two records\r\n";
  EXPECT_EQ(errors.rfind(first, 0), 0u) << errors;
  EXPECT_EQ(count(errors, "\r\n"), 3u) << errors;  // the line above and the file's line
  EXPECT_FALSE(contains(errors, "Execution terminated")) << errors;
}

// ---------------------------------------------------------------------------
// SIGINT, SIGTERM, SIGHUP: the run stops at the next record boundary

// In-process: the signal comes while the console takes its N-th byte.
struct SignalAtConsoleByte : std::streambuf {
  SignalAtConsoleByte(std::size_t at, std::atomic<int>& signal) : at_(at), signal_(signal) {}
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text.append(s, static_cast<std::size_t>(n));
    if (text.size() >= at_) signal_ = SIGINT;
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
  std::string text;
  std::size_t at_;
  std::atomic<int>& signal_;
};

// Wherever the signal comes, the console ends with the record it came in,
// the output file holds whole records up to that point, and the error
// stream says how many; before the output file exists, that none was made.
TEST(Interrupt, StopsAtTheNextRecordBoundary) {
  const std::string& console = reference().console;
  for (const std::size_t at : {std::size_t(1), std::size_t(500), console.size() / 7,
                               console.size() / 3, console.size() / 2, console.size() - 300}) {
    SCOPED_TRACE(at);
    Network net;
    std::atomic<int> signal{0};
    SignalAtConsoleByte buffer(at, signal);
    std::ostream out(&buffer);
    wolb2::RunOptions options;
    options.interrupt = &signal;
    const Outcome o = net.run(out, options);
    EXPECT_EQ(o.status, 128 + SIGINT) << o.errors;
    expect_interrupted(o.errors, SIGINT);
    // The console: up to the end of the record that took the byte, then the
    // line end of the pending line.
    ASSERT_TRUE(buffer.text.ends_with("\r\n"));
    const std::string shown = buffer.text.substr(0, buffer.text.size() - 2);
    EXPECT_GE(shown.size(), at);
    EXPECT_TRUE(console.compare(0, shown.size(), shown) == 0);
    EXPECT_TRUE(console[shown.size()] == '\r' || console[shown.size()] == '\f')
        << "the console stops inside a record";
    if (!net.has_output()) {
      EXPECT_TRUE(contains(o.errors, "  no file had been created\r\n")) << o.errors;
      continue;
    }
    expect_whole_records_as_reported(net, o.errors, undated(reference_output()));
  }
}

// A run waiting for its data (a FIFO nobody writes yet) gets the signal;
// the data come; the run stops before it writes another record.
class Signal : public ::testing::TestWithParam<int> {};

TEST_P(Signal, StopsAWaitingRunBeforeItsNextRecord) {
  const int signal = GetParam();
  Network net;
  wait_at_second_station(net);
  const Untouched before = untouched_run(net);
  FifoFeeder data(net / "DATA/ST2.DAT",
                  slurp(fs::path(WOLB2_SOURCE_DIR) / "tests/faults/network/DATA/ST2.DAT"));
  const Finished f = run_wolb2(net, {}, [&](pid_t child) {
    ASSERT_TRUE(data.wait_until_opened(child));
    ::kill(child, signal);
    data.release();
  });
  EXPECT_EQ(f.code, 128 + signal) << f.errors;
  expect_interrupted(f.errors, signal);
  expect_whole_records_as_reported(net, f.errors, before.output);
  EXPECT_EQ(undated(net.output()), before_second_station_data(before.output));
  EXPECT_TRUE(before.console.starts_with(f.console.substr(0, f.console.size() - 2)));
}

INSTANTIATE_TEST_SUITE_P(Each, Signal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(name_of(info.param));
                         });

// Signals at random moments of a long run: every run that has created its
// output file ends either with DONE and the whole file, or stopped by the
// signal with whole records, as many as it says. (A signal that comes
// before the program has set up its handlers ends it as the system does,
// before any file exists.)
TEST(Signal, AtRandomMomentsEveryRunLeavesWholeRecords) {
  Network net;
  repeat_stations(net, 8);
  const Untouched before = untouched_run(net);
  const auto started = std::chrono::steady_clock::now();
  const Finished whole = run_wolb2(net);
  const auto length = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(whole.code, 0) << whole.errors;
  EXPECT_EQ(whole.console, before.console);
  EXPECT_TRUE(undated(net.output()) == before.output);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0;
  for (int run = 0; run < 12; ++run) {
    fs::remove(net / OUTPUT);
    const int signal = signals[random() % 3];
    const auto delay = std::chrono::nanoseconds(
        std::uniform_int_distribution<std::int64_t>(0, length.count())(random));
    SCOPED_TRACE(std::string(name_of(signal)) + " after " + std::to_string(delay.count() / 1000) +
                 " us");
    const Finished f = run_wolb2(net, {}, [&](pid_t child) {
      std::this_thread::sleep_for(delay);
      ::kill(child, signal);
    });
    if (f.code == 1000 + signal) {
      EXPECT_FALSE(net.has_output());
    } else if (f.code == 0) {
      EXPECT_EQ(f.errors, "\r\nExecution terminated : DONE\r\n");
      EXPECT_TRUE(undated(net.output()) == before.output);
    } else {
      ++stopped;
      EXPECT_EQ(f.code, 128 + signal) << f.errors;
      expect_interrupted(f.errors, signal);
      if (net.has_output()) expect_whole_records_as_reported(net, f.errors, before.output);
      EXPECT_TRUE(before.console.starts_with(f.console.substr(0, f.console.size() - 2)));
    }
  }
  RecordProperty("stopped_by_the_signal", stopped);
}

// ---------------------------------------------------------------------------
// A file size limit: the write fails with EFBIG and is a fatal write error

class FileSizeLimit : public ::testing::TestWithParam<rlim_t> {};

TEST_P(FileSizeLimit, IsAFatalWriteErrorThatNamesTheRecordsInTheFile) {
  const rlim_t limit = GetParam();
  Network net;
  const Finished f = run_wolb2(net, [limit] {
    const rlimit small{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  EXPECT_EQ(f.code, 255) << f.errors;  // not killed by SIGXFSZ
  EXPECT_TRUE(contains(f.errors, "\r\nwolb2: fatal write error: File too large\r\n")) << f.errors;
  EXPECT_EQ(net.output().size(), limit);
  expect_whole_records_as_reported(net, f.errors, undated(reference_output()), /*last_cut=*/true);
  EXPECT_EQ(count(f.errors, "\"T0300000.FST\""), 1u) << f.errors;
  EXPECT_FALSE(contains(f.errors, "Execution terminated")) << f.errors;
}

// Not a record fits; the first buffer goes out in part; the second.
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit, ::testing::Values(50, 100000, 1100000));

// ---------------------------------------------------------------------------
// A reader that goes away: the fatal console write error

// `keep` lines are read from the console before the reader closes its end
// (none: closed before the run starts, as `wolb2 | true` may).
class ReaderGoesAway : public ::testing::TestWithParam<int> {};

TEST_P(ReaderGoesAway, IsTheFatalConsoleWriteError) {
  const int keep = GetParam();
  Network net;
  repeat_stations(net, 8);  // a console larger than any pipe holds
  const Untouched before = untouched_run(net);
  int console[2];
  ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
  if (keep == 0) ::close(console[0]);
  const int err = create_file(net / "errors.txt");
  const pid_t child = start_wolb2(net.dir(), console[1], err);
  ::close(console[1]);
  ::close(err);
  if (keep > 0) {
    std::string head;
    char c = 0;
    while (count(head, "\n") < static_cast<std::size_t>(keep) && ::read(console[0], &c, 1) == 1)
      head.push_back(c);
    EXPECT_TRUE(before.console.starts_with(head));
    ::close(console[0]);
  }
  const int code = finish(child);
  const std::string errors = slurp(net / "errors.txt");
  EXPECT_EQ(code, 255) << errors;  // not killed by SIGPIPE
  EXPECT_TRUE(contains(errors,
                       "\r\nwolb2: fatal write error: the console (standard output) cannot be "
                       "written: Broken pipe\r\n"))
      << errors;
  const std::string file = undated(net.output());
  EXPECT_TRUE(file.ends_with("\r\n"));
  EXPECT_TRUE(before.output.compare(0, file.size(), file) == 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderGoesAway, ::testing::Values(0, 3));

// ---------------------------------------------------------------------------
// The console on a terminal and into a pipe

// On a terminal every console record shows as soon as it is complete: while
// the run waits for station 2's data, the terminal shows every record
// before, the last one whole; the bytes are those of the console in a file.
TEST(Console, OnATerminalEveryRecordShowsAtOnce) {
  Network net;
  wait_at_second_station(net);
  const Untouched before = untouched_run(net);
  const std::size_t waiting_at = before.console.find(
      "\r\nEADING INPUT DATA FILE:  DATA\\ST2.DAT\r\n");  // its carriage control, then the text
  ASSERT_NE(waiting_at, std::string::npos);
  const std::string shown_while_waiting = before.console.substr(
      0, before.console.find("\r\n", waiting_at + 2));  // up to the next record's line end
  FifoFeeder data(net / "DATA/ST2.DAT",
                  slurp(fs::path(WOLB2_SOURCE_DIR) / "tests/faults/network/DATA/ST2.DAT"));

  const int err = create_file(net / "errors.txt");
  const std::string folder = net.dir().string();
  int terminal = -1;
  std::cout.flush();
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The terminal passes the bytes through as they are.
    termios raw{};
    ::tcgetattr(STDOUT_FILENO, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
    ::dup2(err, STDERR_FILENO);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execl(WOLB2_EXE, WOLB2_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err);
  // Reads the terminal until it has shown `size` bytes or has closed.
  std::string shown;
  const auto read_until = [&](std::size_t size) {
    char buffer[4096];
    pollfd p{terminal, POLLIN, 0};
    while (shown.size() < size && ::poll(&p, 1, 60000) > 0) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) return;  // EIO: the run has ended and closed the terminal
      shown.append(buffer, static_cast<std::size_t>(n));
    }
  };
  read_until(shown_while_waiting.size());
  EXPECT_EQ(shown, shown_while_waiting) << "while the run waits for its data";
  data.release();
  read_until(std::string::npos);
  ::close(terminal);
  EXPECT_EQ(finish(child), 0);
  EXPECT_EQ(shown, before.console);
  EXPECT_EQ(slurp(net / "errors.txt"), "\r\nExecution terminated : DONE\r\n");
}

// Into a pipe the console is written in large pieces: while the run waits
// for station 2's data, nothing of it has reached the pipe yet.
TEST(Console, IntoAPipeItIsWrittenInLargePieces) {
  Network net;
  wait_at_second_station(net);
  const Untouched before = untouched_run(net);
  FifoFeeder data(net / "DATA/ST2.DAT",
                  slurp(fs::path(WOLB2_SOURCE_DIR) / "tests/faults/network/DATA/ST2.DAT"));
  int console[2];
  ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
  const int err = create_file(net / "errors.txt");
  const pid_t child = start_wolb2(net.dir(), console[1], err);
  ::close(console[1]);
  ::close(err);
  ASSERT_TRUE(data.wait_until_opened(child));
  int waiting = -1;
  ASSERT_EQ(::ioctl(console[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0);
  data.release();
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(console[0], buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  ::close(console[0]);
  EXPECT_EQ(finish(child), 0);
  EXPECT_EQ(shown, before.console);
}

// ---------------------------------------------------------------------------
// A memory limit

// Under every address-space limit from too little to start up to enough for
// the whole run, the run ends with DONE or with "out of memory while ...",
// status 255, and never leaves an output file that is empty because its
// buffer could not be had; a file it leaves holds whole records.
TEST(MemoryLimit, EveryLimitEndsWithDoneOrAClearMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
#endif
  const std::string untouched_output = undated(reference_output());
  Network net;
  int out_of_memory = 0, without_output_buffer = 0;
  bool done = false;
  for (rlim_t limit = rlim_t(2) << 20; !done && limit < (rlim_t(256) << 20);
       limit += rlim_t(64) << 10) {
    SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KiB");
    fs::remove(net / OUTPUT);
    const Finished f = run_wolb2(net, [limit] {
      const rlimit small{limit, limit};
      ::setrlimit(RLIMIT_AS, &small);
    });
    if (f.code == 0) {
      done = true;
      EXPECT_EQ(f.errors, "\r\nExecution terminated : DONE\r\n");
      EXPECT_TRUE(undated(net.output()) == untouched_output);
    } else if (f.code == 127 || f.code == 1000 + SIGABRT) {
      // Too little to load the program (the loader says why, status 127)
      // or to start its runtime: nothing is written.
      if (f.code == 1000 + SIGABRT) {
        EXPECT_TRUE(contains(f.errors, "terminate called")) << f.errors;
      }
      EXPECT_FALSE(f.errors.empty());
      EXPECT_FALSE(contains(f.errors, "\r\nwolb2:")) << f.errors;
      EXPECT_FALSE(net.has_output());
    } else {
      ++out_of_memory;
      EXPECT_EQ(f.code, 255) << f.errors;
      EXPECT_EQ(f.errors.rfind("\r\nwolb2: fatal error: out of memory while ", 0), 0u) << f.errors;
      EXPECT_FALSE(contains(f.errors, "internal error")) << f.errors;
      if (contains(f.errors, "out of memory while setting up the new file \"T0300000.FST\"")) {
        ++without_output_buffer;
        EXPECT_FALSE(net.has_output()) << "an empty output file left behind";
      } else if (net.has_output()) {
        // Created, then the header file's buffer could not be had: the
        // file stays empty, as it does when the header file is missing.
        const std::string file = undated(net.output());
        if (file.empty())
          EXPECT_TRUE(contains(f.errors, "while opening the file \"C:\\WOLB\\STATIONS.HDR\""))
              << f.errors;
        else
          EXPECT_TRUE(file.ends_with("\r\n")) << file.size() << " bytes";
        EXPECT_TRUE(untouched_output.compare(0, file.size(), file) == 0);
      }
    }
  }
  EXPECT_TRUE(done) << "no limit below 256 MiB was enough";
  EXPECT_GT(out_of_memory, 0);
  EXPECT_GT(without_output_buffer, 0) << "no limit fell where the output buffer is taken";
}

}  // namespace
