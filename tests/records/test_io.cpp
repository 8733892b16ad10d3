// Channels, the console, the stops, fatal errors and the mathematical
// functions, as a run meets them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <sstream>

#include "records/channel.h"
#include "records/records.h"
#include "support/support.h"

namespace wolb2::records {
namespace {

using wolb2::testing::crlf_records;
using wolb2::testing::put_file;
using wolb2::testing::Scratch;
using wolb2::testing::slurp;

// A stream that hands everything written to it to a callback, so that a
// test sees the order of console and error output and what the files held
// at that moment.
class Tap : public std::streambuf {
 public:
  explicit Tap(std::function<void(const std::string&)> f) : f_(std::move(f)) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    f_(std::string(s, static_cast<std::size_t>(n)));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) f_(std::string(1, static_cast<char>(c)));
    return c;
  }

 private:
  std::function<void(const std::string&)> f_;
};

struct Session {
  std::ostringstream console, errors;
  Io io{console, errors};
  Scratch dir;
  int status = -1;
  int operator()(const std::function<void()>& body) { return status = io.run(body); }
};

// ---------------------------------------------------------------------------
// Stops

struct StopCase {
  const char* name;
  std::function<void(Io&)> end;
  int status;
  const char* termination;
};

TEST(Stops, StatusAndTerminationLine) {
  const StopCase cases[] = {
      {"DONE", [](Io& io) { io.stop("DONE"); }, 0, "\r\nExecution terminated : DONE\r\n"},
      // The plain stop follows an error line: the error stream repeats it.
      {"plain", [](Io& io) { io.stop(); }, 1, "\r\nA\r\nExecution terminated : 0\r\n"},
      {"empty text", [](Io& io) { io.stop(""); }, 0, ""},
      {"body returns", [](Io&) {}, 0, ""},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session r;
    r([&] {
      r.io.list({"A"});
      c.end(r.io);
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.errors.str(), c.termination);
    EXPECT_EQ(r.console.str(), "\r\nA\r\n");
  }
}

TEST(Stops, PlainStopRepeatsOnlyAListLineThatIsTheLastConsoleRecord) {
  static const Layout TRACE("('  TRACE')");
  const std::string x(1000, 'x'), y(100, 'y');
  const struct {
    const char* name;
    std::function<void(Io&)> console;
    std::string errors;
  } cases[] = {
      {"a list line of two records",
       [&](Io& io) {
         io.list({x, y});
       },
       "\r\n" + x + "\r\n" + y + "\r\nExecution terminated : 0\r\n"},
      {"a layout write after the list line",
       [](Io& io) {
         io.list({" ERROR"});
         io.write(records::CONSOLE, TRACE);
       },
       "\r\nExecution terminated : 0\r\n"},
      {"nothing on the console", [](Io&) {}, "\r\nExecution terminated : 0\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session r;
    r([&] {
      c.console(r.io);
      r.io.stop();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors.str(), c.errors);
  }
}

TEST(Stops, NoPendingLineNoLineEnd) {
  Session r;
  r([&] { r.io.stop("DONE"); });
  EXPECT_EQ(r.console.str(), "");
}

// Files are closed first, then the termination line, then the pending
// console line is ended.
TEST(Stops, FilesThenTerminationLineThenConsole) {
  Scratch dir;
  std::vector<std::string> events;
  // Consecutive writes to one stream make one event.
  std::string last;
  const auto event = [&](const std::string& stream, const std::string& s) {
    if (stream != last) events.push_back(stream + ":");
    last = stream;
    events.back() += s;
  };
  Tap console_tap([&](const std::string& s) { event("console", s); });
  Tap errors_tap([&](const std::string& s) {
    if (last != "errors")
      event("errors",
            "[file holds " + std::to_string(crlf_records(slurp(dir / "OUT")).size()) + "]");
    event("errors", s);
  });
  std::ostream console(&console_tap), errors(&errors_tap);
  Io io(console, errors);
  static const Layout LINE("('LINE',I3)");
  io.run([&] {
    io.connect_new(20, "OUT", dir / "OUT");
    for (int i = 0; i < 3; ++i) io.write(20, LINE, {i});
    io.list({"X"});
    io.stop("DONE");
  });
  EXPECT_EQ(events, (std::vector<std::string>{
                        "console:\r\nX", "errors:[file holds 3]\r\nExecution terminated : DONE\r\n",
                        "console:\r\n"}));
}

// ---------------------------------------------------------------------------
// Fatal errors

// Text from a file in a message: control characters never reach the
// terminal; bytes outside ASCII stay as they are unless asked otherwise.
TEST(Printable, ControlCharactersAndOptionallyBytesOutsideAscii) {
  using records::NonAscii;
  const struct {
    std::string_view text, kept, escaped;
  } cases[] = {
      {"STATION 1", "STATION 1", "STATION 1"},
      {std::string_view("A\0B", 3), "A\\x00B", "A\\x00B"},
      {"\r\n\t\x1F\x7F", "\\x0D\\x0A\\x09\\x1F\\x7F", "\\x0D\\x0A\\x09\\x1F\\x7F"},
      {"M\xC3\xBCNCHEN", "M\xC3\xBCNCHEN", "M\\xC3\\xBCNCHEN"},
      {"\xEF\xBB\xBFIVAR", "\xEF\xBB\xBFIVAR", "\\xEF\\xBB\\xBFIVAR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records::printable(c.text), c.kept);
    EXPECT_EQ(records::printable(c.text, NonAscii::escaped), c.escaped);
  }
}

TEST(Fatal, EndOfFileNamesFileRecordAndRoutineChain) {
  Session r;
  put_file(r.dir / "ST1.DAT", "1\r\n2\r\n");
  static const Layout ONE("(I5)");
  r([&] {
    Io::Routine outer(r.io, "WOLB2");
    r.io.connect_existing(13, "ST1.DAT", r.dir / "ST1.DAT");
    Io::Routine inner(r.io, "RDDAT");
    std::int32_t v = 0;
    for (;;) r.io.read(13, ONE, {v});
  });
  EXPECT_EQ(r.status, 255);
  const std::string e = r.errors.str();
  EXPECT_NE(e.find("fatal input error: end of file"), std::string::npos) << e;
  EXPECT_NE(e.find("\"ST1.DAT\" (channel 13), after record 2"), std::string::npos) << e;
  EXPECT_NE(e.find("in routine RDDAT, called from WOLB2"), std::string::npos) << e;
  EXPECT_EQ(e.find("Execution terminated"), std::string::npos);
}

TEST(Fatal, InputErrorNamesTheField) {
  Session r;
  put_file(r.dir / "IN", "  12\n  1X3\n");
  static const Layout ONE("(I5)");
  r([&] {
    Io::Routine scope(r.io, "GETIT");
    r.io.connect_existing(1, "IN", r.dir / "IN");
    std::int32_t v = 0;
    r.io.read(1, ONE, {v});
    r.io.read(1, ONE, {v});
  });
  EXPECT_EQ(r.status, 255);
  const std::string e = r.errors.str();
  EXPECT_NE(e.find("fatal input error"), std::string::npos) << e;
  EXPECT_NE(e.find("\"  1X3\" in columns 1 to 5"), std::string::npos) << e;
  EXPECT_NE(e.find("record 2"), std::string::npos) << e;
  EXPECT_NE(e.find("in routine GETIT"), std::string::npos) << e;
}

TEST(Fatal, MalformedLayoutNamesTheRoutineChain) {
  Session r;
  r([&] {
    Io::Routine outer(r.io, "STATS");
    Io::Routine inner(r.io, "PRCNTL");
    static const Layout BAD("('X',I0)");
    r.io.write(CONSOLE, BAD, {1});
  });
  EXPECT_EQ(r.status, 255);
  const std::string e = r.errors.str();
  EXPECT_NE(e.find("fatal layout error"), std::string::npos) << e;
  EXPECT_NE(e.find("('X',I0)"), std::string::npos) << e;
  EXPECT_NE(e.find("in routine PRCNTL, called from STATS"), std::string::npos) << e;
}

TEST(Fatal, ClosesFilesAndEndsThePendingLine) {
  Session r;
  static const Layout LINE("('LINE',I3)");
  r([&] {
    r.io.connect_new(20, "OUT", r.dir / "OUT");
    r.io.write(20, LINE, {1});
    r.io.list({"SHOWN"});
    r.io.connect_existing(21, "MISSING", r.dir / "MISSING");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(crlf_records(slurp(r.dir / "OUT")), std::vector<std::string>{"LINE  1"});
  EXPECT_EQ(r.console.str(), "\r\nSHOWN\r\n");
  EXPECT_NE(r.errors.str().find("\"MISSING\""), std::string::npos);
  EXPECT_NE(r.errors.str().find("does not exist"), std::string::npos);
}

TEST(Fatal, DataKindMismatchIsALayoutError) {
  Session r;
  static const Layout INT("(I5)");
  r([&] { r.io.write(CONSOLE, INT, {1.5f}); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("fatal layout error"), std::string::npos);
}

TEST(Fatal, UnconnectedChannel) {
  Session r;
  static const Layout INT("(I5)");
  r([&] { r.io.write(30, INT, {1}); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("channel 30 is not connected"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Connecting files

TEST(Connect, ExistingAgainReadsFromTheFirstRecord) {
  Session r;
  put_file(r.dir / "A", "1\n2\n");
  put_file(r.dir / "B", "7\n");
  static const Layout ONE("(I1)");
  std::vector<std::int32_t> got;
  r([&] {
    std::int32_t v = 0;
    r.io.connect_existing(13, "A", r.dir / "A");
    r.io.read(13, ONE, {v});
    got.push_back(v);
    r.io.connect_existing(13, "A", r.dir / "A");  // the same file: from its start
    r.io.read(13, ONE, {v});
    got.push_back(v);
    r.io.connect_existing(13, "B", r.dir / "B");  // another file replaces it
    r.io.read(13, ONE, {v});
    got.push_back(v);
  });
  EXPECT_EQ(r.status, 0) << r.errors.str();
  EXPECT_EQ(got, (std::vector<std::int32_t>{1, 1, 7}));
}

TEST(Connect, NewOverAnExistingFileIsFatalAndLeavesIt) {
  Session r;
  put_file(r.dir / "OUT", "precious\r\n");
  r([&] { r.io.connect_new(14, "OUT", r.dir / "OUT"); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("exists already"), std::string::npos);
  EXPECT_EQ(slurp(r.dir / "OUT"), "precious\r\n");
}

TEST(Connect, NewThroughADanglingLinkIsRefused) {
  Session r;
  std::filesystem::create_symlink(r.dir / "elsewhere", r.dir / "OUT");
  r([&] { r.io.connect_new(14, "OUT", r.dir / "OUT"); });
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(std::filesystem::exists(r.dir / "elsewhere"));
}

TEST(Connect, ExistingThatIsADirectoryOrUnreadable) {
  {
    Session r;
    std::filesystem::create_directory(r.dir / "D");
    r([&] { r.io.connect_existing(9, "D", r.dir / "D"); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.errors.str().find("is a directory"), std::string::npos) << r.errors.str();
  }
  // A file the system refuses to open (root reads whatever the permissions
  // say, so the refusal comes through the layer's hook).
  Session r;
  put_file(r.dir / "LOCKED", "1\n");
  r.io.fail_file_opens(
      [&](const std::filesystem::path& p) { return p == r.dir / "LOCKED" ? EACCES : 0; });
  r([&] { r.io.connect_existing(9, "LOCKED", r.dir / "LOCKED"); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("the file \"LOCKED\""), std::string::npos) << r.errors.str();
  EXPECT_NE(r.errors.str().find("cannot be opened: Permission denied"), std::string::npos)
      << r.errors.str();
}

TEST(Connect, NewThatTheSystemRefuses) {
  Session r;
  r.io.fail_file_opens(
      [](const std::filesystem::path& p) { return p.filename() == "OUT" ? EROFS : 0; });
  r([&] {
    r.io.connect_new(14, "OTHER", r.dir / "OTHER");
    r.io.connect_new(15, "OUT", r.dir / "OUT");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("the new file \"OUT\""), std::string::npos) << r.errors.str();
  EXPECT_NE(r.errors.str().find("cannot be created: Read-only file system"), std::string::npos)
      << r.errors.str();
  EXPECT_TRUE(std::filesystem::exists(r.dir / "OTHER"));
  EXPECT_FALSE(std::filesystem::exists(r.dir / "OUT"));
}

TEST(Connect, NewInAFolderThatDoesNotExist) {
  Session r;
  r([&] { r.io.connect_new(14, "OUT", r.dir / "nowhere" / "OUT"); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.str().find("cannot be created"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Input records

std::vector<std::string> texts_read(const std::string& file, std::size_t width = 6) {
  Session r;
  put_file(r.dir / "IN", file);
  std::vector<std::string> got;
  static const Layout TEXT("(A)");
  r([&] {
    r.io.connect_existing(1, "IN", r.dir / "IN");
    std::string t(width, '#');
    while (r.io.read(1, TEXT, {t}, ReadPaths{true, false}) == ReadResult::ok) got.push_back(t);
  });
  EXPECT_EQ(r.status, 0) << r.errors.str();
  return got;
}

TEST(InputRecords, LineEndsCtrlZAndNul) {
  using V = std::vector<std::string>;
  EXPECT_EQ(texts_read("ab\ncd\r\nef"), (V{"ab    ", "cd    ", "ef    "}));
  EXPECT_EQ(texts_read("ab\r\n\r\ncd\r\n"), (V{"ab    ", "      ", "cd    "}));
  EXPECT_EQ(texts_read("ab\r\n\x1a\r\ncd\r\n"), (V{"ab    "}));  // DOS end-of-file mark
  EXPECT_EQ(texts_read("ab\r\n\x1a"), (V{"ab    "}));
  EXPECT_EQ(texts_read("a\x1a"
                       "b\r\n"),
            (V{"a\x1a"
               "b   "}));  // inside a record: a character
  EXPECT_EQ(texts_read(std::string("a\0b\n", 4)), (V{std::string("a\0b   ", 6)}));
  EXPECT_EQ(texts_read("a\rb\n"), (V{"a\rb   "}));  // a lone CR is no line end
}

TEST(InputRecords, NulInANumericFieldIsAnInputError) {
  Session r;
  put_file(r.dir / "IN", std::string("  1\0 2\n", 7));
  static const Layout ONE("(I6)");
  ReadResult result = ReadResult::ok;
  r([&] {
    r.io.connect_existing(1, "IN", r.dir / "IN");
    std::int32_t v = 0;
    result = r.io.read(1, ONE, {v}, ReadPaths{false, true});
  });
  EXPECT_EQ(result, ReadResult::error);
}

// A line far longer than any record keeps only its first MiB: its columns
// beyond read as blanks and the next record is read whole.
TEST(InputRecords, AnOverlongLineIsCutNotHeld) {
  Session r;
  const std::size_t mib = std::size_t(1) << 20;
  std::string line(3 * mib, '7');
  line.replace(10, 3, "123");
  put_file(r.dir / "IN", line + "\r\n   45\r\n");
  static const Layout FAR("(10X,I3,1048560X,I9)");
  static const Layout ONE("(I5)");
  std::int32_t a = 0, b = -1, c = 0;
  r([&] {
    r.io.connect_existing(1, "IN", r.dir / "IN");
    r.io.read(1, FAR, {a, b});
    r.io.read(1, ONE, {c});
  });
  EXPECT_EQ(r.status, 0) << r.errors.str();
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 777);  // columns 1048574 to 1048576 are kept, the rest read as blanks
  EXPECT_EQ(c, 45);
}

TEST(InputRecords, EndOfFileLeavesItemsAndStays) {
  Session r;
  put_file(r.dir / "IN", "    5\n");
  static const Layout TWO("(I5/I5)");
  std::int32_t a = -1, b = -1;
  std::vector<ReadResult> results;
  r([&] {
    r.io.connect_existing(1, "IN", r.dir / "IN");
    results.push_back(r.io.read(1, TWO, {a, b}, ReadPaths{true, false}));
    put_file(r.dir / "IN", "    5\n    6\n    7\n");  // grows: the channel stays at its end
    results.push_back(r.io.read(1, TWO, {a, b}, ReadPaths{true, false}));
  });
  EXPECT_EQ(results, (std::vector<ReadResult>{ReadResult::end_of_file, ReadResult::end_of_file}));
  EXPECT_EQ(a, 5);   // filled before the end was met
  EXPECT_EQ(b, -1);  // not reached: keeps its value
}

TEST(InputRecords, ErrorPathEndsTheTransfer) {
  Session r;
  put_file(r.dir / "IN", "    1    X    3\n    4\n");
  static const Layout THREE("(3I5)");
  static const Layout ONE("(I5)");
  std::int32_t a = 0, b = -1, c = -1, d = 0;
  ReadResult result = ReadResult::ok;
  r([&] {
    r.io.connect_existing(1, "IN", r.dir / "IN");
    result = r.io.read(1, THREE, {a, b, c}, ReadPaths{false, true});
    r.io.read(1, ONE, {d});
  });
  EXPECT_EQ(result, ReadResult::error);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, 4);  // the next read takes the next record
}

// ---------------------------------------------------------------------------
// Write failures: fatal, and every record before the failure is in the file

TEST(WriteFailure, InjectedFullDiskMidRun) {
  Session r;
  static const Layout LINE("('RECORD',I4)");  // 10 characters and CR LF
  r.io.fail_file_writes_after(12 * 5 + 7);
  r([&] {
    r.io.connect_new(14, "OUT", r.dir / "OUT");
    for (int i = 1; i <= 200000; ++i) r.io.write(14, LINE, {i});
    r.io.stop("DONE");
  });
  EXPECT_EQ(r.status, 255);
  const std::string file = slurp(r.dir / "OUT");
  ASSERT_EQ(file.size(), 67u);
  EXPECT_EQ(file.substr(0, 12), "RECORD   1\r\n");
  EXPECT_EQ(file.substr(48, 12), "RECORD   5\r\n");
  const std::string e = r.errors.str();
  EXPECT_NE(e.find("fatal write error"), std::string::npos) << e;
  EXPECT_NE(e.find("records 1 to 5 are in the file"), std::string::npos) << e;
  EXPECT_EQ(e.find("fatal write error", e.find("fatal write error") + 1), std::string::npos)
      << e;  // once
  EXPECT_EQ(e.find("Execution terminated"), std::string::npos) << e;
}

TEST(WriteFailure, AtTheFinalFlushTheStopBecomesFatal) {
  Session r;
  static const Layout LINE("('RECORD',I4)");
  r.io.fail_file_writes_after(30);
  r([&] {
    r.io.connect_new(14, "OUT", r.dir / "OUT");
    for (int i = 1; i <= 5; ++i) r.io.write(14, LINE, {i});
    r.io.list({"X"});
    r.io.stop("DONE");
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(slurp(r.dir / "OUT").size(), 30u);
  EXPECT_NE(r.errors.str().find("records 1 to 2 are in the file"), std::string::npos)
      << r.errors.str();
  EXPECT_EQ(r.errors.str().find("Execution terminated"), std::string::npos);
  EXPECT_EQ(r.console.str(), "\r\nX\r\n");
}

// The same with the kernel refusing the write: a file size limit.
TEST(WriteFailure, RealWriteErrorFromTheKernel) {
  Session r;
  static const Layout LINE("('RECORD',I4)");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  r([&] {
    r.io.connect_new(14, "OUT", r.dir / "OUT");
    for (int i = 1; i <= 200000; ++i) r.io.write(14, LINE, {i % 10000});
    r.io.stop("DONE");
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(slurp(r.dir / "OUT").size(), 1200u);
  EXPECT_NE(r.errors.str().find("records 1 to 100 are in the file"), std::string::npos)
      << r.errors.str();
}

// A console that cannot be written (standard output on a full disk) is no
// silent loss either.
TEST(WriteFailure, ConsoleThatCannotBeWritten) {
  struct Full : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
  } full;
  std::ostream console(&full);
  std::ostringstream errors;
  Io io(console, errors);
  const int status = io.run([&] {
    io.list({"LOST"});
    io.stop("DONE");
  });
  EXPECT_EQ(status, 255);
  EXPECT_NE(errors.str().find("the console (standard output) cannot be written"), std::string::npos)
      << errors.str();
}

// ---------------------------------------------------------------------------
// Mathematical functions

struct MathCase {
  const char* name;
  bool is_root;
  float base, exponent;
  float result;  // NaN for not-a-number
  bool diagnostic;
};

TEST(MathFunctions, ResultsAndDiagnostics) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const MathCase cases[] = {
      {"power", false, 4.0f, 0.5f, 2.0f, false},
      {"power", false, -4.0f, 0.5f, nan, true},
      {"power", false, -4.0f, 2.0f, nan, true},  // a whole-number real power too
      {"power", false, -4.0f, 0.0f, 1.0f, false},
      {"power", false, 0.0f, -1.0f, 0.0f, true},
      {"power", false, 0.0f, 0.0f, 1.0f, true},
      {"power", false, 0.0f, 0.5f, 0.0f, false},
      {"power", false, nan, 0.5f, nan, false},
      {"power", false, nan, 0.0f, nan, false},
      {"power", false, 100099.0f, 0.5f, 0x1.3c625ep+8f, false},
      {"power", false, 10.0f, -2.0f, 0.01f, false},
      {"square root", true, 4.0f, 0, 2.0f, false},
      {"square root", true, -4.0f, 0, nan, true},
      {"square root", true, 0.0f, 0, 0.0f, false},
  };
  for (const MathCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.base) + ", " +
                 std::to_string(c.exponent));
    Session r;
    Io::Routine scope(r.io, "TRNSFR");
    const float got = c.is_root ? r.io.root(c.base) : r.io.power(c.base, c.exponent);
    if (std::isnan(c.result)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_EQ(got, c.result);
    }
    const std::string e = r.errors.str();
    EXPECT_EQ(!e.empty(), c.diagnostic) << e;
    if (c.diagnostic) {
      EXPECT_NE(e.find(c.name), std::string::npos) << e;
      EXPECT_NE(e.find("routine TRNSFR"), std::string::npos) << e;
      EXPECT_NE(e.find(c.is_root ? "argument -4.00000000" : "base "), std::string::npos) << e;
    }
  }
}

// A real power of a real, to the bit: 1234.567 to the power 1/0.37.
TEST(MathFunctions, RealPowerToTheBit) {
  Session r;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r.io.power(1234.567f, 0x1.59f22ap+1f)),
            std::bit_cast<std::uint32_t>(0x1.b063c2p+27f));
}

// ---------------------------------------------------------------------------
// List output

// Records formatted ahead come out as their writes would write them, on a
// file and on the console, as often as they are written; a range of them
// comes out as a write with the layout that made them, and an error while
// it is written names that layout.
TEST(FormattedRecords, WrittenAsTheirWritesWouldWriteThem) {
  Session formatted, written;
  static const Layout LINE("(' TRNSFR: NUM=',I5,'OUT(NUM)=',G11.4)");
  static const Layout TWO("('A',I2/'1B')");
  FormattedRecords records;
  formatted([&] {
    formatted.io.connect_new(20, "OUT", formatted.dir / "OUT");
    formatted.io.format(LINE, {1, 2.5f}, records);
    formatted.io.format(TWO, {7}, records);  // two records
    formatted.io.format(LINE, {3, 0.0f}, records);
    for (int again = 0; again < 2; ++again) formatted.io.write_formatted(20, LINE, records, 0, 4);
    formatted.io.write_formatted(20, LINE, records, 1, 3);
    formatted.io.write_formatted(20, LINE, records, 2, 2);  // nothing
    formatted.io.write_formatted(20, LINE, records, 3, 9);  // to the last record
    formatted.io.write_formatted(CONSOLE, TWO, records, 1, 3);
    formatted.io.write_formatted(33, LINE, records, 0, 1);  // a channel not connected
  });
  written([&] {
    written.io.connect_new(20, "OUT", written.dir / "OUT");
    for (int again = 0; again < 2; ++again) {
      written.io.write(20, LINE, {1, 2.5f});
      written.io.write(20, TWO, {7});
      written.io.write(20, LINE, {3, 0.0f});
    }
    written.io.write(20, TWO, {7});
    written.io.write(20, LINE, {3, 0.0f});
    written.io.write(CONSOLE, TWO, {7});
  });
  EXPECT_EQ(records.size(), 4u);
  EXPECT_EQ(slurp(formatted.dir / "OUT"), slurp(written.dir / "OUT"));
  EXPECT_EQ(formatted.console.str(), written.console.str());
  EXPECT_EQ(formatted.status, 255);
  EXPECT_NE(formatted.errors.str().find("channel 33 is not connected"), std::string::npos)
      << formatted.errors.str();
  EXPECT_NE(formatted.errors.str().find("layout (' TRNSFR: NUM=',I5,'OUT(NUM)=',G11.4)"),
            std::string::npos)
      << formatted.errors.str();
}

TEST(FormattedRecords, TruncatedToTheirFirstRecords) {
  Session r;
  static const Layout LINE("('L',I2)");
  FormattedRecords records;
  r([&] {
    r.io.connect_new(20, "OUT", r.dir / "OUT");
    for (int i = 1; i <= 3; ++i) r.io.format(LINE, {i}, records);
    records.truncate(1);
    r.io.format(LINE, {9}, records);
    r.io.write_formatted(20, LINE, records, 0, records.size());
  });
  EXPECT_EQ(slurp(r.dir / "OUT"), "L 1\r\nL 9\r\n");
}

// The diagnostics of two sessions, which differ only in the folder named.
void expect_same_diagnostics(const Session& a, const Session& b) {
  std::string errors = a.errors.str();
  const std::string folder = a.dir.dir().string();
  ASSERT_NE(errors.find(folder), std::string::npos) << errors;
  errors.replace(errors.find(folder), folder.size(), b.dir.dir().string());
  EXPECT_EQ(errors, b.errors.str());
}

// A disk that fills while formatted records are written: the same file,
// the same records reported and the same diagnostic as when the records
// are written by their layout, wherever the buffer goes out.
TEST(FormattedRecords, AFullDiskMeetsThemAsItMeetsTheirWrites) {
  static const Layout LINE("(' TRNSFR: NUM=',I5,'OUT(NUM)=',G11.4)");
  for (const std::uint64_t limit : {std::uint64_t(1) << 20, (std::uint64_t(1) << 21) + 1000}) {
    Session written, again;
    written.io.fail_file_writes_after(limit);
    again.io.fail_file_writes_after(limit);
    FormattedRecords records;
    written([&] {
      written.io.connect_new(20, "OUT", written.dir / "OUT");
      for (int block = 0; block < 2000; ++block)
        for (int i = 1; i < 50; ++i) written.io.write(20, LINE, {i, 0.25f * static_cast<float>(i)});
    });
    again([&] {
      again.io.connect_new(20, "OUT", again.dir / "OUT");
      for (int i = 1; i < 50; ++i)
        again.io.format(LINE, {i, 0.25f * static_cast<float>(i)}, records);
      for (int block = 0; block < 2000; ++block) again.io.write_formatted(20, LINE, records, 0, 49);
    });
    EXPECT_EQ(again.status, 255);
    expect_same_diagnostics(again, written);
    EXPECT_EQ(slurp(again.dir / "OUT"), slurp(written.dir / "OUT"));
  }
}

// A write asks the buffer for room for the most its layout can write, which
// a record may fall short of (its values ran out; a bare A). A formatted
// record asks for the same room: with the buffer filled to just below it,
// both go out before that record, and a full disk names it.
TEST(FormattedRecords, TakeTheRoomTheirWritesTook) {
  static const Layout FILL("(A)");
  static const Layout SHORT("('S',I3,A,I9)");  // room 13 + its text; "S  7T" is 5 columns
  const std::string fill(detail::Channel::OUTPUT_BUFFER - 25 - 2, 'F');  // 25 bytes left
  Session written, again;
  written.io.fail_file_writes_after(0);
  again.io.fail_file_writes_after(0);
  FormattedRecords records;
  written([&] {
    written.io.connect_new(20, "OUT", written.dir / "OUT");
    written.io.write(20, FILL, {fill});
    written.io.write(20, SHORT, {7, "T"});
  });
  again([&] {
    again.io.connect_new(20, "OUT", again.dir / "OUT");
    again.io.format(SHORT, {7, "T"}, records);
    again.io.write(20, FILL, {fill});
    again.io.write_formatted(20, SHORT, records, 0, 1);
  });
  // The buffer went out before the short record, whose write met the full disk.
  EXPECT_NE(written.errors.str().find("no record is in the file"), std::string::npos)
      << written.errors.str();
  EXPECT_NE(written.errors.str().find("layout ('S',I3,A,I9)"), std::string::npos);
  expect_same_diagnostics(again, written);
}

TEST(ListOutput, RecordsOfAtMost1024Columns) {
  Session r;
  std::vector<Value> values(100, Value(7));
  r([&] { r.io.list(values); });
  // 93 integers fill 1 + 93 x 11 = 1024 columns; the other 7 start a new record.
  const std::string integer = std::string(10, ' ') + "7";
  std::string first, second;
  for (int i = 0; i < 93; ++i) first += integer;
  for (int i = 0; i < 7; ++i) second += integer;
  EXPECT_EQ(r.console.str(), "\r\n" + first + "\r\n" + second + "\r\n");
}

TEST(ListOutput, ATextLongerThanARecordGoesOnOver) {
  Session r;
  const std::string text(2000, 'T');
  r([&] { r.io.list({"AB", text}); });
  EXPECT_EQ(r.console.str(),
            "\r\nAB\r\n" + std::string(1023, 'T') + "\r\n" + std::string(977, 'T') + "\r\n");
}

}  // namespace
}  // namespace wolb2::records
