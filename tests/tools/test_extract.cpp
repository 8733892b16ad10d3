// The extractor: its tables of a file the program wrote, what a file that
// is not whole and sound gives, and how the tables are written (whole or not
// at all, never through a link, a FIFO or a device).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "tests/tools/tools_test_util.h"
#include "tools/command.h"
#include "tools/extract.h"
#include "tools/output_file.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::join;
using testing::lines_of;
using testing::network_file;
using testing::read_file;
using testing::ScratchDir;
using testing::table;
using testing::write_file;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome extract_into(const fs::path& file, const fs::path& dir) {
  std::ostringstream out, err;
  const int status = extract_command({file.string(), "-o", dir.string()}, out, err);
  return {status, out.str(), err.str()};
}

const char* const TABLES[] = {"stations.csv", "statistics.csv", "regressions.csv",
                              "coefficients.csv", "forecasts.csv"};

// Everything in a folder, file by file, to see that nothing changed.
std::string snapshot(const fs::path& dir) {
  std::string all;
  for (const auto& e : fs::directory_iterator(dir))
    all += e.path().filename().string() + "\n" + read_file(e.path()) + "\n";
  return all;
}

TEST(Extract, TablesOfTheNetworkFile) {
  ScratchDir d;
  write_file(d.path() / "T0300000.FST", network_file());
  const Outcome o = extract_into(d.path() / "T0300000.FST", d.path() / "t");
  ASSERT_EQ(o.status, EXIT_OK) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("forecasts.csv: 24 rows"), std::string::npos) << o.out;

  // The station number that overflows START comes from the header copy.
  EXPECT_EQ(table(d.path() / "t" / "stations.csv"),
            "station,name,forecast,file_first_year,file_last_year,header1,header2,header3,month,"
            "ivar,first_year,last_year,years,date,nywolb,nfreq,groups,i343,model\n"
            "10001,NORTH HILL,1,1955,1985,52.3,-4.1,120.,3,1,1961,1985,25,980315,2,2,3,0,HARM2\n"
            "10002,RIVER MOUTH,0,1961,1978,51.9,-3.2,45.,,,,,,,,,,,\n"
            "1234567,SOUTH RIDGE FARM X,1,1966,1983,-52.3,170.2,1234.,3,1,1966,1983,18,980315,2,2,"
            "3,0,HARM2\n"
            "10004,NORTH HILL AGAIN,1,1955,1984,52.3,-4.1,120.,3,1,1961,1984,24,980315,2,2,3,0,"
            "HARM2\n");
  const auto forecasts = lines_of(table(d.path() / "t" / "forecasts.csv"));
  ASSERT_EQ(forecasts.size(), 25u);
  EXPECT_EQ(forecasts[0], "station,origin,year,lead,observed_at_origin,forecast,observed");
  // The years after the data (100009.00) are empty cells.
  for (const std::string& row : forecasts) {
    if (row.rfind("1234567,1982,1984,", 0) == 0) {
      EXPECT_EQ(row.back(), ',') << row;
    }
  }
  const auto coefs = lines_of(table(d.path() / "t" / "coefficients.csv"));
  ASSERT_EQ(coefs.size(), 1u + 3 * 4 * 4);  // 3 stations x 4 origins x cos and sin of 2
  EXPECT_EQ(coefs[1], "10001,1980,2,cos,1,0.1000,0.202");
  EXPECT_EQ(coefs[4], "10001,1980,5,sin,2,0.2500,-0.068");
  const auto stats = lines_of(table(d.path() / "t" / "statistics.csv"));
  EXPECT_EQ(stats[1], "10001,series,,1961,1985,23,11.296,18.953,6.800,5.917,7.767");
  EXPECT_EQ(stats[3], "10001,period,2,1966,1975,9,6.767,3.232,6.300,5.800,7.150");
}

// Whatever the reader finds wrong, the command says where and leaves the
// folder as it was: the tables of the good file stay.
TEST(Extract, ABadFileChangesNothing) {
  ScratchDir d;
  write_file(d.path() / "good.FST", network_file());
  ASSERT_EQ(extract_into(d.path() / "good.FST", d.path() / "t").status, EXIT_OK);
  const std::string before = snapshot(d.path() / "t");

  auto lines = lines_of(network_file());
  lines.resize(lines.size() - 3);
  write_file(d.path() / "cut.FST", join(lines));
  write_file(d.path() / "ls", read_file("/bin/ls"));
  struct Case {
    std::string file, message;
  } const cases[] = {
      {"cut.FST", ":" + std::to_string(lines.size()) +
                      ": the file ends inside the results of station 10004 (NORTH HILL AGAIN)"},
      {"ls", "ls: a binary file, not a forecast output file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome o = extract_into(d.path() / c.file, d.path() / "t");
    EXPECT_EQ(o.status, EXIT_BAD_FILE);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(snapshot(d.path() / "t"), before);
  }
}

// A name in the folder taken by something other than a plain file is never
// written through or replaced (and a FIFO never opened, which would hang).
TEST(Extract, LinksFifosAndDevicesAreNotReplaced) {
  ScratchDir d;
  write_file(d.path() / "F.FST", network_file());
  write_file(d.path() / "precious", "keep me");
  struct Case {
    const char* table;
    std::function<void(const fs::path&)> make;
    const char* what;
  } const cases[] = {
      {"stations.csv", [&](const fs::path& p) { fs::create_symlink(d.path() / "precious", p); },
       "is a symbolic link"},
      {"forecasts.csv", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "is a FIFO"},
      {"statistics.csv", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       "is a symbolic link"},
      {"coefficients.csv", [](const fs::path& p) { fs::create_directories(p / "x"); },
       "is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const fs::path dir = d.path() / c.table;
    fs::create_directories(dir);
    c.make(dir / c.table);
    const Outcome o = extract_into(d.path() / "F.FST", dir);
    EXPECT_EQ(o.status, EXIT_IO);
    EXPECT_NE(o.err.find((dir / c.table).string() + " " + c.what), std::string::npos) << o.err;
    EXPECT_EQ(read_file(d.path() / "precious"), "keep me");
    // Nothing else written, no temporary file left.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) ++entries, (void)e;
    EXPECT_EQ(entries, 1u);
  }
}

// Two extracts into one folder at once: every table whole, and all five
// from one of the two files.
TEST(Extract, TwoAtOnceLeaveOneWholeSet) {
  ScratchDir d;
  auto lines = lines_of(network_file());
  write_file(d.path() / "A.FST", join(lines));
  // B: the network without its last station.
  std::size_t cut = lines.size();
  while (lines[--cut].rfind("   10004", 0) != 0) {
  }
  lines.resize(cut);
  write_file(d.path() / "B.FST", join(lines));
  ASSERT_EQ(extract_into(d.path() / "A.FST", d.path() / "a").status, EXIT_OK);
  ASSERT_EQ(extract_into(d.path() / "B.FST", d.path() / "b").status, EXIT_OK);
  for (int round = 0; round < 20; ++round) {
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
      pids[k] = ::fork();
      if (pids[k] == 0) {
        const Outcome o = extract_into(d.path() / (k ? "B.FST" : "A.FST"), d.path() / "both");
        ::_exit(o.status);
      }
    }
    for (pid_t p : pids) {
      int status = 0;
      ::waitpid(p, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const char* from = nullptr;
    for (const char* t : TABLES) {
      const std::string now = read_file(d.path() / "both" / t);
      const char* which = now == read_file(d.path() / "a" / t)   ? "a"
                          : now == read_file(d.path() / "b" / t) ? "b"
                                                                 : "neither";
      EXPECT_STRNE(which, "neither") << t;
      if (from == nullptr) from = which;
      EXPECT_STREQ(which, from) << t << " in round " << round;
    }
  }
}

// Faults of the system while the tables are written or the file is read:
// every one is a message with the reason and status 3, and the folder is
// left as it was.
struct Fault {
  const char* what;
  std::function<void(SystemCalls&)> inject;
  const char* message;
};

TEST(Extract, SystemFaultsAreReportedWithTheirReason) {
  static long budget;  // bytes or calls before the fault
  static int error;
  const Fault faults[] = {
      {"disk full in a table",
       [](SystemCalls& c) {
         budget = 3000, error = ENOSPC;
         c.write = [](int fd, const void* b, std::size_t n) -> ssize_t {
           if (static_cast<long>(n) > budget) return errno = error, -1;
           budget -= static_cast<long>(n);
           return ::write(fd, b, n);
         };
       },
       "cannot write "},
      {"file size limit",
       [](SystemCalls& c) {
         budget = 0, error = EFBIG;
         c.write = [](int, const void*, std::size_t) -> ssize_t { return errno = error, -1; };
       },
       "File too large"},
      {"sync fails", [](SystemCalls& c) { c.fsync = [](int) { return errno = EIO, -1; }; },
       "cannot write "},
      {"close fails (a full disk seen late)",
       [](SystemCalls& c) {
         c.close = [](int fd) {
           ::close(fd);
           return errno = EDQUOT, -1;
         };
       },
       "Disk quota exceeded"},
      {"rename refused",
       [](SystemCalls& c) {
         c.renameat = [](int, const char*, int, const char*) { return errno = EACCES, -1; };
       },
       "Permission denied"},
      {"read error",
       [](SystemCalls& c) {
         budget = 2;
         c.read = [](int fd, void* b, std::size_t n) -> ssize_t {
           if (--budget < 0) return errno = EIO, -1;
           return ::read(fd, b, std::min<std::size_t>(n, 4096));
         };
       },
       "cannot read "},
  };
  ScratchDir d;
  write_file(d.path() / "F.FST", network_file());
  ASSERT_EQ(extract_into(d.path() / "F.FST", d.path() / "t").status, EXIT_OK);
  const std::string before = snapshot(d.path() / "t");
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    const SystemCalls saved = system_calls();
    f.inject(system_calls());
    const Outcome o = extract_into(d.path() / "F.FST", d.path() / "t");
    system_calls() = saved;
    EXPECT_EQ(o.status, EXIT_IO) << o.err;
    EXPECT_NE(o.err.find(f.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(snapshot(d.path() / "t"), before);
  }
}

TEST(Extract, CommandLine) {
  std::ostringstream out, err;
  EXPECT_EQ(extract_command({}, out, err), EXIT_USAGE);
  EXPECT_NE(err.str().find("usage: wolb2-extract FILE [-o DIR]"), std::string::npos);
  EXPECT_EQ(extract_command({"a.FST", "--frobnicate"}, out, err), EXIT_USAGE);
  EXPECT_EQ(extract_command({"a.FST", "-o"}, out, err), EXIT_USAGE);
  EXPECT_EQ(extract_command({"a.FST", "--plots"}, out, err), EXIT_USAGE);
  ScratchDir d;
  const Outcome none = extract_into(d.path() / "none.FST", d.path() / "t");
  EXPECT_EQ(none.status, EXIT_IO);
  EXPECT_NE(none.err.find("cannot open " + (d.path() / "none.FST").string() +
                          ": No such file or directory"),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(d.path() / "t"));  // nothing written for a file not there
  const Outcome folder = extract_into(d.path(), d.path() / "t");
  EXPECT_EQ(folder.status, EXIT_IO);
  EXPECT_NE(folder.err.find("is a folder, not a forecast output file"), std::string::npos);
  write_file(d.path() / "F.FST", network_file());
  write_file(d.path() / "plain", "");
  const Outcome into_file = extract_into(d.path() / "F.FST", d.path() / "plain");
  EXPECT_EQ(into_file.status, EXIT_IO);
  EXPECT_NE(into_file.err.find("it is not a folder"), std::string::npos) << into_file.err;
  EXPECT_EQ(extract_command({"--help"}, out, err), EXIT_OK);
}

}  // namespace
}  // namespace wolb2::tools
