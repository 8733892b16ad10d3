// The tools as commands under faults of the system: a reader of their
// output that goes away, a file-size limit, a memory limit, a disk that
// fills up, a file that cannot be read. Each is one message with the reason
// and a non-zero status, never a signal or an abort, and never a table that
// looks complete but is not.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>

#include "tests/tools/tools_test_util.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::network_file;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out, err;
};

// Runs `argv` with its standard output and error into files (or standard
// output into a pipe whose reader has gone, with `closed_output`), after
// `limits` in the child.
Outcome command(const std::vector<std::string>& argv, const fs::path& scratch,
                const std::function<bool()>& limits = {}, bool closed_output = false) {
  const fs::path out = scratch / "stdout", err = scratch / "stderr";
  int pipe_fds[2] = {-1, -1};
  if (closed_output && ::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o =
        closed_output ? pipe_fds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (closed_output) ::close(pipe_fds[0]);  // nobody reads
    ::dup2(o, 1), ::dup2(e, 2);
    ::close_range(3, ~0u, 0);       // only the standard three, whatever the test runner left open
    std::signal(SIGPIPE, SIG_DFL);  // as a shell leaves it
    if (limits && !limits()) ::_exit(77);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(126);
  }
  if (closed_output) ::close(pipe_fds[0]), ::close(pipe_fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = closed_output ? "" : read_file(out);
  r.err = read_file(err);
  return r;
}

class ToolFaults : public ::testing::Test {
 protected:
  void SetUp() override { write_file(d.path() / "T.FST", network_file()); }
  std::string file() const { return (d.path() / "T.FST").string(); }
  std::string dir(const char* name) const { return (d.path() / name).string(); }
  ScratchDir d;
};

// A reader that goes away: the files are written first, the console last,
// and the tool ends with status 3 and one line, not with SIGPIPE.
TEST_F(ToolFaults, AReaderThatGoesAway) {
  for (const char* tool : {WOLB2_VERIFY_EXE, WOLB2_EXTRACT_EXE}) {
    SCOPED_TRACE(tool);
    const Outcome r = command({tool, file(), "-o", dir("out")}, d.path(), {}, true);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(": cannot write to standard output: Broken pipe\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_TRUE(fs::exists(d.path() / "out" / "verification.csv"));
  EXPECT_TRUE(fs::exists(d.path() / "out" / "forecasts.csv"));
}

// A file-size limit: the write fails with its reason (not SIGXFSZ), and no
// table is replaced.
TEST_F(ToolFaults, AFileSizeLimit) {
  const auto small = [] {
    const rlimit limit{500, 500};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  const Outcome r = command({WOLB2_EXTRACT_EXE, file(), "-o", dir("t")}, d.path(), small);
  ASSERT_NE(r.status, 77) << "no file-size limit can be set here";
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(d.path() / "t"));
}

// A memory limit: "out of memory while ..." and status 3 wherever it
// strikes, or the whole result when it does not.
TEST_F(ToolFaults, AMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under a limit of the address space";
#else
  int out_of_memory = 0;
  for (rlim_t kib = 4000; kib <= 16000; kib += 1000) {
    SCOPED_TRACE(kib);
    const auto limited = [kib] {
      const rlimit limit{kib * 1024, kib * 1024};
      return ::setrlimit(RLIMIT_AS, &limit) == 0;
    };
    fs::remove_all(d.path() / "v");
    const Outcome r = command({WOLB2_VERIFY_EXE, file(), "-o", dir("v")}, d.path(), limited);
    if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
      continue;  // too little to start at all
    if (r.status == 0) {
      EXPECT_TRUE(fs::exists(d.path() / "v" / "verification.csv"));
      continue;
    }
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("wolb2-verify: out of memory while "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d.path() / "v" / "verification.csv"));
    ++out_of_memory;
  }
  EXPECT_GT(out_of_memory, 0);
#endif
}

// Too few file descriptors for the tables: the reason, and nothing written.
TEST_F(ToolFaults, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need file descriptors (a pipe to test memory)";
#endif
  const auto few = [] {
    const rlimit limit{6, 6};  // the three standard ones, the file, the folder, one more
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  };
  const Outcome r = command({WOLB2_EXTRACT_EXE, file(), "-o", dir("t")}, d.path(), few);
  ASSERT_NE(r.status, 77) << "no limit of open files can be set here";
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(": Too many open files\n"), std::string::npos) << r.err;
  EXPECT_TRUE(!fs::exists(d.path() / "t") || fs::is_empty(d.path() / "t"));
}

// A read error (the kernel refuses to read /proc/self/mem at its start).
TEST_F(ToolFaults, AReadError) {
  const Outcome r = command({WOLB2_EXTRACT_EXE, "/proc/self/mem", "-o", dir("t")}, d.path());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "wolb2-extract: cannot read /proc/self/mem: Input/output error\n");
  EXPECT_TRUE(fs::is_empty(d.path() / "t"));
}

// A disk that fills up while the plots are drawn (a tmpfs of 64 KiB): the
// reason, status 3, and nothing replaced; not a list of empty images.
TEST_F(ToolFaults, AFullDiskWhileThePlotsAreDrawn) {
  const fs::path disk = d.path() / "disk";
  fs::create_directories(disk);
  const auto small_disk = [&] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
  };
  const Outcome r = command({WOLB2_VERIFY_EXE, file(), "-o", (disk / "r").string(), "--plots"},
                            d.path(), small_disk);
  if (r.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace wolb2::tools
