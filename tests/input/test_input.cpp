// The monthly data reader and the data mask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"

namespace wolb2 {
namespace {

// Writes small monthly data files, reads them with RDDAT, and checks GETMSK on arrays held in
// memory. Each RDDAT case is a Request that read_file turns into a temporary file, connects as
// unit 13 and reads inside Io::run. What comes back is a Read: the run's status, the text of both
// streams, the slots, and the year span as RDDAT left it. The expected console text is built from
// the same year and slot numbers as the expected data, so a misplaced year shows in both.
constexpr float XMISS = 99999.0f;
// The value expected in a slot inside the span that got no usable reading: XMISS plus 100, so it
// lies above XMISS and GETMSK masks it.
constexpr float MARKER = 100099.0f;

// A monthly data record: the year and twelve values, March being `march`.
std::string record(int year, double march) {
  // A record takes 8 + 12 * 9 = 116 characters, so it fits. The other eleven months hold -7.0, so
  // a reading taken from the wrong month shows at once.
  char line[200];
  int n = std::snprintf(line, sizeof line, "%8d", year);
  for (int m = 1; m <= 12; ++m)
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%9.1f",
                       m == 3 ? march : -7.0);
  return line;
}

// The line break comes before the text and none after it, so traces can be joined by plain
// addition. The slot counts from the first wanted year: with 1960 first, 1963 is slot 4.
std::string trace(int year, int slot) {
  char line[100];
  std::snprintf(line, sizeof line, "\r\n (RDDAT)  READING DATA:%11d%11d%11d", year, slot, 3);
  return line;
}

// The status starts at -1, which no test expects, so a run that sets nothing cannot pass.
struct Read {
  int status = -1;
  std::string console, errors;
  std::vector<float> DAT;
  int IYFST = 0, IYLST = 0;
};

// The tables fill this by position, so the order of the fields matters. The defaults want 1960 to
// 1965; a file that ends sooner must give its own span or expect the failure.
struct Request {
  std::vector<std::string> lines;
  int IVAR = 1, MONTH = 3, NYFST = 1960, NYLST = 1970, IYFST = 1960, IYLST = 1965;
  float FACTOR = 1.0f;
  std::size_t slots = 8;
};

Read read_file(const Request& r) {
  static int calls = 0;
  // The process number and the call counter keep the names apart between parallel test processes
  // and between calls.
  const auto path =
      std::filesystem::temp_directory_path() /
      ("wolb2-rddat-" + std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".dat");
  {
    // Binary mode keeps CR LF as written. The block closes the stream, so the bytes are in the
    // file before RDDAT opens it.
    std::ofstream f(path, std::ios::binary);
    for (const auto& l : r.lines) f << l << "\r\n";
  }
  Read out;
  // Zero marks a slot RDDAT never touched, as opposed to MARKER, which it stores for a missing
  // year or reading.
  out.DAT.assign(r.slots, 0.0f);
  out.IYFST = r.IYFST;
  out.IYLST = r.IYLST;
  std::ostringstream console, errors;
  {
    // Io ends with this block, before the file is removed and the streams are collected.
    records::Io io(console, errors);
    out.status = io.run([&] {
      // Messages use the name given here, not the temporary path, which is why the fatal cases can
      // look for ST.DAT.
      io.connect_existing(13, "ST.DAT", path);
      // The one month serves as both first and last month. The span goes in through `out` because
      // RDDAT changes it: 1955 to 1990 comes back as 1962 to 1964 when the file holds only those
      // years.
      RDDAT(io, static_cast<int>(out.DAT.size()), r.IVAR, 13, XMISS, r.FACTOR, r.NYFST, r.NYLST,
            out.IYFST, out.IYLST, r.MONTH, r.MONTH, out.DAT);
    });
  }
  std::filesystem::remove(path);
  out.console = console.str();
  out.errors = errors.str();
  return out;
}

// The end of the run closes the last console line, but only if something was shown; an empty
// console stays empty.
std::string pending_end(std::string s) { return s.empty() ? s : s + "\r\n"; }

TEST(RDDAT, PlacesEachYearInItsOwnSlot) {
  struct Case {
    const char* what;
    Request request;
    std::vector<float> DAT;
    int IYFST, IYLST;
    std::string console;
  };
  // The limit applies to the reading before scaling: under code 1 with factor 2, 98.9 is stored as
  // 197.8, while 99.0 becomes MARKER.
  const Case cases[] = {
      {"records before the first year are skipped; the last wanted year ends the reading",
       {{record(1958, 1.0), record(1959, 2.0), record(1960, 3.5), record(1961, 4.0),
         record(1962, -2.5), record(1963, 6.0)},
        1,
        3,
        1958,
        1970,
        1960,
        1962},
       {3.5f, 4.0f, -2.5f, 0, 0, 0, 0, 0},
       1960,
       1962,
       trace(1960, 1) + trace(1961, 2) + trace(1962, 3)},
      {"the span is narrowed to the years the file holds",
       {{record(1962, 1.0), record(1963, 2.0), record(1964, 3.0)}, 1, 3, 1962, 1964, 1955, 1990},
       {1.0f, 2.0f, 3.0f, 0, 0, 0, 0, 0},
       1962,
       1964,
       trace(1962, 1) + trace(1963, 2) + trace(1964, 3)},
      {"a year the file skips stays missing and the later years keep their own slots",
       {{record(1960, 1.0), record(1961, 2.0), record(1963, 4.0), record(1964, 5.0)},
        1,
        3,
        1960,
        1964,
        1960,
        1964},
       {1.0f, 2.0f, MARKER, 4.0f, 5.0f, 0, 0, 0},
       1960,
       1964,
       trace(1960, 1) + trace(1961, 2) + trace(1963, 4) + trace(1964, 5)},
      {"a record past the last wanted year ends the reading and is not stored",
       {{record(1960, 1.0), record(1965, 6.0), record(1966, 7.0)}, 1, 3, 1960, 1970, 1960, 1963},
       {1.0f, MARKER, MARKER, MARKER, 0, 0, 0, 0},
       1960,
       1963,
       trace(1960, 1)},
      {"an empty span reads one record and stores nothing",
       {{record(1961, 1.0), record(1962, 2.0)}, 1, 3, 1961, 1962, 1961, 1960},
       {0, 0, 0, 0, 0, 0, 0, 0},
       1961,
       1960,
       ""},
      {"readings at the limit are missing, the others scaled",
       {{record(1960, 99.0), record(1961, 98.9), record(1962, 100.0), record(1963, -40.0)},
        1,
        3,
        1960,
        1963,
        1960,
        1963,
        2.0f},
       {MARKER, 2.0f * 98.9f, MARKER, -80.0f, 0, 0, 0, 0},
       1960,
       1963,
       trace(1960, 1) + trace(1961, 2) + trace(1962, 3) + trace(1963, 4)},
      {"code 2 is limited at 999999.9, as codes 4 and 5",
       {{record(1960, 999999.8), record(1961, 999999.9), record(1962, 0.0)},
        2,
        3,
        1960,
        1962,
        1960,
        1962},
       {999999.8f, MARKER, 0.0f, 0, 0, 0, 0, 0},
       1960,
       1962,
       trace(1960, 1) + trace(1961, 2) + trace(1962, 3)},
      {"code 3 is limited at 9999.9",
       {{record(1960, 9999.8), record(1961, 9999.9)}, 3, 3, 1960, 1961, 1960, 1961},
       {9999.8f, MARKER, 0, 0, 0, 0, 0, 0},
       1960,
       1961,
       trace(1960, 1) + trace(1961, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read_file(c.request);
    EXPECT_EQ(r.status, 0);  // the body ran to its end without a stop
    EXPECT_EQ(r.DAT, c.DAT);
    EXPECT_EQ(r.IYFST, c.IYFST);
    EXPECT_EQ(r.IYLST, c.IYLST);
    EXPECT_EQ(r.console, pending_end(c.console));
  }
}

TEST(RDDAT, StopsOnCodesMonthsAndYearsItCannotUse) {
  struct Case {
    const char* what;
    Request request;
    std::string console;
  };
  const std::vector<std::string> lines = {record(1960, 1.0), record(1961, 2.0)};
  // Bad codes and months stop before any trace line appears. In the last case 1959 lies below the
  // wanted span, yet it is reported and not skipped, so the order of years is checked first.
  const Case cases[] = {
      {"variable code 0",
       {lines, 0},
       "\r\n ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-5 (          0)\r\n"},
      {"variable code 6",
       {lines, 6},
       "\r\n ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-5 (          6)\r\n"},
      {"month 0",
       {lines, 1, 0},
       "\r\n ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (          0          "
       "0)\r\n"},
      {"month 13",
       {lines, 1, 13},
       "\r\n ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN 1-         12 (         13         "
       "13)\r\n"},
      {"a repeated year",
       {{record(1960, 1.0), record(1961, 2.0), record(1961, 3.0)}},
       trace(1960, 1) + trace(1961, 2) +
           "\r\n ***** ERROR ***** (RDDAT): YEARS NOT ASCENDING:       1961       1961\r\n"},
      {"a year going back, below the first wanted year",
       {{record(1960, 1.0), record(1959, 2.0)}},
       trace(1960, 1) +
           "\r\n ***** ERROR ***** (RDDAT): YEARS NOT ASCENDING:       1959       1960\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read_file(c.request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, c.console);
    // The error stream gets the message without the trace lines before it, hence the search for
    // its start, and then the termination line.
    EXPECT_EQ(r.errors, c.console.substr(c.console.rfind("\r\n ***** ERROR")) +
                            "Execution terminated : 0\r\n");
  }
}

TEST(RDDAT, EndOfFileBeforeTheLastYearIsFatal) {
  // The default request wants years up to 1965, but the records end at 1961.
  const Read r = read_file({{record(1960, 1.0), record(1961, 2.0)}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.find("ST.DAT"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("RDDAT"), std::string::npos) << r.errors;
}

TEST(RDDAT, AFieldThatDoesNotConvertIsFatal) {
  std::string bad = record(1961, 2.0);
  // The year fills indexes 0 to 7 and each month nine more, so index 20 falls in February (17 to
  // 25). A bad field is fatal even in a month that was not asked for.
  bad[20] = 'x';
  const Read r = read_file({{record(1960, 1.0), bad, record(1962, 3.0)}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.errors.find("ST.DAT"), std::string::npos) << r.errors;
}

TEST(GETMSK, MarksValuesAboveTheMissingValue) {
  struct Case {
    std::vector<float> data;
    int N;
    std::vector<Flag> mask;
    int nomiss;
  };
  // The test is strictly above: 99999.0 itself is kept, while 99999.01f, the next float up, is
  // masked.
  const Case cases[] = {
      {{1.0f, MARKER, 3.0f, 4.0f, 5.0f}, 5, {1, 0, 1, 1, 1}, 4},
      {{99999.0f, 99999.01f, 100009.0f}, 3, {1, 0, 0}, 1},
      {{MARKER, MARKER}, 2, {0, 0}, 0},
      {{1.0f, 2.0f, MARKER}, 2, {1, 1, 7}, 2},  // slots past N untouched
      {{1.0f, 2.0f}, 0, {7, 7}, 0},
      {{1.0f, 2.0f}, -3, {7, 7}, 0},
  };
  for (const auto& c : cases) {
    // The fill of 7 is neither mask value, so a slot that was written by mistake shows. The count
    // starts at -1, so it must be set to 0 even when N is zero or negative.
    std::vector<Flag> mask(c.data.size(), Flag{7});
    int nomiss = -1;
    GETMSK(c.data, c.N, XMISS, true, mask, nomiss);
    EXPECT_EQ(mask, c.mask) << "N=" << c.N;
    EXPECT_EQ(nomiss, c.nomiss) << "N=" << c.N;
  }
}

}  // namespace
}  // namespace wolb2
