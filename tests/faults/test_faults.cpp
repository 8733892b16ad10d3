// Whole runs under faults of the files and the disk: the disk filling up,
// inputs that cannot be read, an output folder that cannot be written, an
// output name that is taken, an endless line, NUL bytes, the DOS end-of-file
// mark. Every one ends with a clear message and its exit status (0 DONE, 1
// error stop, 255 fatal), never a crash, and never a record lost that the
// run reported as written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "fault_network.h"

namespace {

using namespace wolb2::faults;
namespace fs = std::filesystem;

// A fatal end: status 255, the layer's diagnostic, no termination line.
void expect_fatal(const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.status, 255) << o.errors;
  EXPECT_TRUE(contains(o.errors, what)) << o.errors;
  EXPECT_TRUE(contains(o.errors, "  in routine ")) << o.errors;
  EXPECT_FALSE(contains(o.errors, "Execution terminated")) << o.errors;
  EXPECT_FALSE(contains(o.errors, "wolb2: internal error")) << o.errors;
}

void expect_done_as_reference(const Network& net, const Outcome& o) {
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_EQ(o.errors, "\r\nExecution terminated : DONE\r\n");
  EXPECT_EQ(o.console, reference().console);
  EXPECT_TRUE(net.output() == reference_output())
      << "the output file differs from the untouched run's";
}

// ---------------------------------------------------------------------------
// Runs in a child process

// A child's run: the status is its exit code, the error stream its report.
int run_and_report(const Network& net, std::string& report) {
  const Outcome o = net.run();
  report = o.errors;
  return o.status;
}

// A private mount namespace for the child, so that what it mounts goes
// with it; false where the system does not allow it.
bool private_mounts() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
// ---------------------------------------------------------------------------
// The disk fills up

class FullDisk : public ::testing::TestWithParam<std::size_t> {};
constexpr std::size_t ALL_BUT_ONE = ~std::size_t(0);  // the file's last byte does not fit

// The file may hold only `limit` bytes (a file size limit makes the kernel
// refuse the rest): the run ends fatally, and the file holds exactly what
// the disk took, every record the diagnostic names as written among it.
TEST_P(FullDisk, FatalWithEveryRecordBeforeTheFailureInTheFile) {
  const std::string full = reference_output();
  const std::size_t limit = GetParam() == ALL_BUT_ONE ? full.size() - 1 : GetParam();
  ASSERT_GT(full.size(), limit);
  Network net;
  const ChildOutcome c = in_child([&](std::string& report) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return SKIP;
    return run_and_report(net, report);
  });
  EXPECT_EQ(c.code, 255) << c.report;
  EXPECT_TRUE(contains(c.report, "fatal write error: File too large")) << c.report;
  EXPECT_TRUE(contains(c.report, OUTPUT)) << c.report;
  EXPECT_FALSE(contains(c.report, "Execution terminated")) << c.report;
  const std::string file = net.output();
  EXPECT_EQ(file.size(), limit);
  EXPECT_TRUE(full.compare(0, file.size(), file) == 0)
      << "the file is not the start of the full output";
  const std::optional<std::size_t> reported = records_reported(c.report);
  ASSERT_TRUE(reported) << c.report;
  EXPECT_EQ(*reported, count(file, "\r\n"));  // every whole record there, as reported
  // One statement of the file's records: not also the record the program
  // was writing when the buffer met the full disk.
  EXPECT_EQ(count(c.report, "\"T0300000.FST\""), 1u) << c.report;
  EXPECT_FALSE(contains(c.report, "), record ")) << c.report;
}

// Nothing fits; the first buffer (1 MiB) fills in mid-run, and the disk
// takes part of it or exactly all of it; the last part fails only at the
// end, where the stop with "DONE" becomes a fatal end.
INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         ::testing::Values(0, 4000, std::size_t(1) << 20, 1200000, ALL_BUT_ONE));

// The same on a real small disk: a tmpfs of 256 KiB holding the network.
TEST(FullDisk, SmallFileSystem) {
  Network source;
  const fs::path disk = source / "disk";
  fs::create_directories(disk);
  const ChildOutcome c = in_child([&](std::string& report) {
    if (!private_mounts() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      return SKIP;
    fs::copy(source / "WOLB", disk / "WOLB", fs::copy_options::recursive);
    fs::copy(source / "DATA", disk / "DATA", fs::copy_options::recursive);
    const wolb2::Clock clock{[] { return wolb2::DosDateTime{{1998, 3, 14}, {9, 26, 53, 58}}; }};
    std::ostringstream out, err;
    wolb2::RunOptions options;
    options.threads = wolb2::testing::test_threads();
    const int status = wolb2::WOLB2(disk, clock, out, err, options);
    report = err.str() + '\x1e' + slurp(disk / OUTPUT);
    return status;
  });
  if (c.code == SKIP) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string errors = c.report.substr(0, c.report.find('\x1e'));
  const std::string file = c.report.substr(c.report.find('\x1e') + 1);
  EXPECT_EQ(c.code, 255) << errors;
  EXPECT_TRUE(contains(errors, "fatal write error: No space left on device")) << errors;
  EXPECT_GT(file.size(), 0u);
  EXPECT_TRUE(reference_output().compare(0, file.size(), file) == 0);
  ASSERT_TRUE(records_reported(errors)) << errors;
  EXPECT_EQ(*records_reported(errors), count(file, "\r\n"));
}

// ---------------------------------------------------------------------------
// The output folder cannot be written

TEST(OutputFolder, ReadOnly) {
  Network net;
  const ChildOutcome c = in_child([&](std::string& report) {
    if (::geteuid() == 0) {
      // Root writes whatever the permissions say: a read-only bind mount.
      if (!private_mounts() ||
          ::mount(net.dir().c_str(), net.dir().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, net.dir().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
              0)
        return SKIP;
    } else if (::chmod(net.dir().c_str(), 0555) != 0) {
      return SKIP;
    }
    const Outcome o = net.run();
    report = o.errors + '\x1e' + o.console;
    return o.status;
  });
  if (c.code == SKIP) GTEST_SKIP() << "no read-only folder can be made here";
  const std::string errors = c.report.substr(0, c.report.find('\x1e'));
  const std::string console = c.report.substr(c.report.find('\x1e') + 1);
  EXPECT_EQ(c.code, 255) << errors;
  EXPECT_TRUE(contains(errors, "fatal open error: the new file \"T0300000.FST\"")) << errors;
  EXPECT_TRUE(contains(errors, "cannot be created")) << errors;
  EXPECT_TRUE(contains(console, "OUTPUT FILENAME IS:  T0300000.FST"))
      << console;  // after the control echo
  EXPECT_FALSE(net.has_output());
}

// ---------------------------------------------------------------------------
// The output name is taken: the file is created exclusively, never replaced

TEST(OutputName, AnExistingFileIsLeftByteForByteWithItsTime) {
  Network net;
  const std::string earlier = "AN EARLIER RUN'S FORECASTS\r\n";
  put_file(net / OUTPUT, earlier);
  const timeval then[2] = {{631152000, 0}, {631152000, 0}};
  ASSERT_EQ(::utimes((net / OUTPUT).c_str(), then), 0);
  const Outcome o = net.run();
  expect_fatal(o, "fatal open error: the new file \"T0300000.FST\"");
  EXPECT_TRUE(contains(o.errors, "exists already; it is left untouched")) << o.errors;
  struct stat st {};
  ASSERT_EQ(::stat((net / OUTPUT).c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 631152000);
  EXPECT_EQ(net.output(), earlier);
}

TEST(OutputName, ASecondRunLeavesTheFirstRunsFile) {
  Network net;
  ASSERT_EQ(net.run().status, 0);
  const Outcome second = net.run();
  expect_fatal(second, "exists already; it is left untouched");
  EXPECT_TRUE(net.output() == reference_output());
}

// A link at the output name is not followed: where it points, nothing is
// created; a directory there is left as it is.
TEST(OutputName, ALinkOrAFolderIsNotWrittenThrough) {
  Network net;
  fs::create_symlink(net / "ELSEWHERE.FST", net / OUTPUT);
  expect_fatal(net.run(), "exists already; it is left untouched");
  EXPECT_FALSE(fs::exists(net / "ELSEWHERE.FST"));
  EXPECT_TRUE(fs::is_symlink(net / OUTPUT));

  Network other;
  fs::create_directory(other / OUTPUT);
  expect_fatal(other.run(), "exists already; it is left untouched");
  EXPECT_TRUE(fs::is_empty(other / OUTPUT));
}

// ---------------------------------------------------------------------------
// Inputs that cannot be read

struct Unreadable {
  const char* name;
  const char* file;                           // the input put out of reach
  std::function<bool(const fs::path&)> make;  // false: cannot be made here
  const char* message;
  bool output_created;   // the output file exists (empty) afterwards
  int refused_with = 0;  // the system refuses to open the file with this error
};

void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableInput : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableInput, IsFatalAndNamesTheFile) {
  const Unreadable& u = GetParam();
  Network net;
  fs::remove(net / u.file);
  if (!u.make(net / u.file)) GTEST_SKIP() << "cannot be made here";
  wolb2::RunOptions options;
  if (u.refused_with != 0) {
    options.open_error = [refused = net / u.file, error = u.refused_with](const fs::path& p) {
      return p == refused ? error : 0;
    };
  }
  const Outcome o = net.run(options);
  expect_fatal(o, u.message);
  EXPECT_TRUE(contains(o.errors, fs::path(u.file).filename().string())) << o.errors;
  EXPECT_EQ(net.has_output(), u.output_created);
  if (u.output_created) {
    const std::string out = net.output();
    EXPECT_TRUE(out.empty() || out.compare(out.size() - 2, 2, "\r\n") == 0);
    EXPECT_TRUE(reference_output().compare(0, net.output().size(), net.output()) == 0);
  }
}

bool make_folder(const fs::path& p) { return fs::create_directory(p); }
bool make_dangling_link(const fs::path& p) {
  fs::create_symlink(p.parent_path() / "GONE.DAT", p);
  return true;
}
// A file that opens but whose reading fails (EIO at offset 0).
bool make_failing_file(const fs::path& p) {
  if (!fs::exists("/proc/self/mem")) return false;
  fs::create_symlink("/proc/self/mem", p);
  return true;
}
// A file there, which the system refuses to open (root reads whatever the
// permissions say: the refusal comes through the run's hook).
bool make_plain_file(const fs::path& p) {
  put_file(p, "    1901\r\n");
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableInput,
    ::testing::Values(Unreadable{"ControlIsAFolder", "WOLB/WOLB.NL", make_folder,
                                 "is a directory, not a file", false},
                      Unreadable{"ControlIsADanglingLink", "WOLB/WOLB.NL", make_dangling_link,
                                 "does not exist", false},
                      Unreadable{"HeaderIsAFolder", "WOLB/STATIONS.HDR", make_folder,
                                 "is a directory, not a file", true},
                      Unreadable{"DataIsAFolder", "DATA/ST2.DAT", make_folder,
                                 "is a directory, not a file", true},
                      Unreadable{"DataIsADanglingLink", "DATA/ST2.DAT", make_dangling_link,
                                 "does not exist", true},
                      Unreadable{"DataFailsToRead", "DATA/ST2.DAT", make_failing_file,
                                 "fatal input error: the file cannot be read: Input/output error",
                                 true},
                      Unreadable{"DataIsNotPermitted", "DATA/ST2.DAT", make_plain_file,
                                 "cannot be opened: Permission denied", true, EACCES}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An endless line: hundreds of megabytes without a line end, fed through a
// FIFO so that nothing lies on the disk. The child's memory stays bounded.

constexpr std::size_t LONG_LINE = std::size_t(256) << 20;

// The most memory a run may take above what the process held before: 64
// MiB, and with several threads the 48 MiB that the journals of the
// stations in flight may take besides.
long memory_allowed_kb() { return (64 + (wolb2::testing::test_threads() > 1 ? 48 : 0)) * 1024; }

long current_rss_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct LongLine {
  const char* name;
  const char* file;
  std::size_t cut;  // the padding goes after this many bytes of the file
  bool done;        // the run is the untouched run; otherwise it meets the end of the file
};

void PrintTo(const LongLine& c, std::ostream* os) { *os << c.name; }

class EndlessLine : public ::testing::TestWithParam<LongLine> {};

TEST_P(EndlessLine, MemoryStaysBounded) {
  const LongLine& l = GetParam();
  Network net;
  const std::string original = net.file(l.file);
  const std::string head = original.substr(0, l.cut);
  const std::string tail = l.done ? original.substr(l.cut) : "";
  fs::remove(net / l.file);
  ASSERT_EQ(::mkfifo((net / l.file).c_str(), 0600), 0);
  const long before_kb = current_rss_kb();
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  const ChildOutcome c = in_child(
      [&](std::string& report) {
        const Outcome o = net.run();
        report = o.errors + '\x1e' + o.console;
        return o.status;
      },
      [&](pid_t child) {
        // The FIFO opens once the run opens it; give up if the child ends first.
        int fd = -1;
        while ((fd = ::open((net / l.file).c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
          siginfo_t info{};
          if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
              info.si_pid != 0)
            return;
          ::usleep(1000);
        }
        ::fcntl(fd, F_SETFL, 0);
        const std::string blanks(std::size_t(1) << 20, ' ');
        bool open = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        for (std::size_t sent = 0; open && sent < LONG_LINE; sent += blanks.size())
          open = ::write(fd, blanks.data(), blanks.size()) == static_cast<ssize_t>(blanks.size());
        if (open && !tail.empty()) open = ::write(fd, tail.data(), tail.size()) > 0;
        ::close(fd);
      });
  std::signal(SIGPIPE, old_pipe);
  const std::string errors = c.report.substr(0, c.report.find('\x1e'));
  if (l.done) {
    EXPECT_EQ(c.code, 0) << errors;
    EXPECT_EQ(c.report.substr(c.report.find('\x1e') + 1), reference().console);
    EXPECT_TRUE(net.output() == reference_output());
  } else {
    EXPECT_EQ(c.code, 255) << errors;
    EXPECT_TRUE(contains(errors, "fatal input error: end of file")) << errors;
  }
  // Far below the line's length: the record layer keeps 1 MiB of a record.
  EXPECT_LT(c.peak_rss_kb - before_kb, memory_allowed_kb())
      << "peak " << c.peak_rss_kb << " KiB, before " << before_kb;
}

// A data file's first record followed by 256 MiB of blanks and then its
// line end reads as the record alone; a control file that is one line of
// 256 MiB without a line end has one record, and its second is the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessLine,
    ::testing::Values(LongLine{"PaddedDataRecord", "DATA/ST3.DAT", 116, true},
                      LongLine{"ControlWithoutLineEnd", "WOLB/WOLB.NL", 8, false}),
    [](const ::testing::TestParamInfo<LongLine>& info) { return std::string(info.param.name); });

// The longest span of years a control file can ask for (five-column year
// fields): some 200000 trace lines for the station, then the engine's
// stop; memory stays bounded and the stop is an error stop.
TEST(LongSpan, TheLongestSpanOfYearsRunsInBoundedMemory) {
  Network net;
  std::string control = net.file("WOLB/WOLB.NL");
  control.replace(control.find("ILAST  1990"), 11, "ILAST  99999");
  control.replace(control.find("NYWOLB 2"), 8, "NYWOLB 99999");
  control.replace(control.find("NFIRST 1901"), 11, "NFIRST -9999");
  put_file(net / "WOLB/WOLB.NL", control);
  const long before_kb = current_rss_kb();
  const ChildOutcome c = in_child([&](std::string& report) {
    const Outcome o = net.run();
    report = o.errors + '\x1e' +
             o.console.substr(o.console.size() - std::min<std::size_t>(o.console.size(), 400));
    return o.status;
  });
  EXPECT_EQ(c.code, 1) << c.report;
  EXPECT_TRUE(contains(c.report, "\r\nExecution terminated : 0\r\n")) << c.report;
  EXPECT_TRUE(contains(c.report, "(REGRES): NUMBER OF DATAVALUES > MAXIMUM ARRAY LIMIT"))
      << c.report;
  EXPECT_EQ(count(net.output(), "2ND LOOP: IYR="), 199997u - 1990u);
  EXPECT_LT(c.peak_rss_kb - before_kb, memory_allowed_kb())
      << "peak " << c.peak_rss_kb << " KiB, before " << before_kb;
}

// ---------------------------------------------------------------------------
// NUL bytes

// Puts `bytes` into `file` at `at` (after the `record`-th line end; 0 = the
// file's start), replacing `length` bytes.
void edit_file(const Network& net, const std::string& file, std::size_t record, std::size_t column,
               std::size_t length, const std::string& bytes) {
  std::string all = net.file(file);
  std::size_t at = 0;
  for (std::size_t r = 0; r < record; ++r) at = all.find('\n', at) + 1;
  all.replace(at + column, length, bytes);
  put_file(net / file, all);
}

TEST(NulBytes, InANumericFieldTheDiagnosticNamesFileRecordAndField) {
  Network net;
  edit_file(net, "WOLB/WOLB.NL", 1, 7, 0, std::string("\0", 1));  // MONTH's field: NUL, 3
  const Outcome o = net.run();
  expect_fatal(
      o, "fatal input error: a character that does not belong in a numeric field: \"\\x003\"");
  EXPECT_TRUE(contains(o.errors, "file \"c:\\WOLB\\WOLB.NL\" (channel 12), record 2")) << o.errors;
  EXPECT_TRUE(contains(o.errors, "layout (7X,I5)")) << o.errors;
  EXPECT_EQ(o.errors.find('\0'), std::string::npos);
  EXPECT_FALSE(net.has_output());
}

TEST(NulBytes, BeyondTheFieldsOfEveryDataRecordTheyAreNotRead) {
  Network net;
  std::string all = net.file("DATA/ST1.DAT");
  for (std::size_t at = all.find('\r'); at != std::string::npos; at = all.find('\r', at + 6))
    all.insert(at, std::string("\0\0\0\0", 4));
  put_file(net / "DATA/ST1.DAT", all);
  expect_done_as_reference(net, net.run());
}

TEST(NulBytes, InAStationNameTheyAreCopiedAsText) {
  Network net;
  edit_file(net, "WOLB/STATIONS.HDR", 0, 55, 1, std::string("\0", 1));  // NORD\0AFEN
  const Outcome o = net.run();
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_TRUE(contains(net.output(), std::string("NORD\0AFEN", 9)));
}

// A name that holds a NUL names no file: not the file whose name ends there.
TEST(NulBytes, InAFileNameNoFileIsOpened) {
  Network net;
  fs::copy_file(net / "DATA/ST1.DAT", net / "DATA/ST1.DA");
  std::string control = net.file("WOLB/WOLB.NL");
  const std::size_t at = control.find("DATA\\ST1.DAT");
  control.replace(at, 12, std::string("DATA\\ST1.DA\0", 12));
  put_file(net / "WOLB/WOLB.NL", control);
  const Outcome o = net.run();
  expect_fatal(o, "\"DATA\\ST1.DA\\x00\"");
  EXPECT_TRUE(contains(o.errors, "does not exist")) << o.errors;
}

// ---------------------------------------------------------------------------
// The DOS end-of-file mark: a line that begins with Ctrl-Z ends the file

struct EndMark {
  const char* name;
  const char* file;
  bool at_end;  // after the file's last record (else before `record`)
  std::size_t record;
  const char* after;  // what follows the mark, never read
};

void PrintTo(const EndMark& c, std::ostream* os) { *os << c.name; }

class DosEndOfFile : public ::testing::TestWithParam<EndMark> {};

TEST_P(DosEndOfFile, EndsTheFileThere) {
  const EndMark& m = GetParam();
  Network net;
  std::string all = net.file(m.file);
  std::size_t at = all.size();
  if (!m.at_end) {
    at = 0;
    for (std::size_t r = 0; r < m.record; ++r) at = all.find('\n', at) + 1;
  }
  all.insert(at, std::string("\x1a") + m.after);
  put_file(net / m.file, all);
  const Outcome o = net.run();
  if (m.at_end) {
    expect_done_as_reference(net, o);
  } else {
    expect_fatal(o, "fatal input error: end of file");
    EXPECT_TRUE(contains(o.errors, fs::path(m.file).filename().string())) << o.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosEndOfFile,
    ::testing::Values(
        EndMark{"ControlAlone", "WOLB/WOLB.NL", true, 0, ""},
        EndMark{"ControlThenGarbage", "WOLB/WOLB.NL", true, 0, "\r\nNOT READ\r\n\xff\xfe\0garbage"},
        EndMark{"HeaderThenRecords", "WOLB/STATIONS.HDR", true, 0,
                "\r\n    9999     1901     1990      0.0      0.0    0.X\r\n"},
        EndMark{"DataThenGarbage", "DATA/ST1.DAT", true, 0, "\r\n    1991 not a number\r\n"},
        // Before records still needed: the file ends there.
        EndMark{"ControlBeforeNSTA", "WOLB/WOLB.NL", false, 18, "\r\nNSTA   5\r\n"},
        EndMark{"DataBeforeItsLastYears", "DATA/ST1.DAT", false, 40, "   1941  1.0\r\n"}),
    [](const ::testing::TestParamInfo<EndMark>& info) { return std::string(info.param.name); });

// Inside a record, Ctrl-Z is a character like any other.
TEST(DosEndOfFileMark, InsideARecordIsACharacter) {
  Network net;
  edit_file(net, "DATA/ST1.DAT", 2, 30, 1, "\x1a");  // in March's field
  const Outcome o = net.run();
  expect_fatal(o, "a character that does not belong in a numeric field");
  EXPECT_TRUE(contains(o.errors, "\\x1A")) << o.errors;
}

}  // namespace
