// wolb2-check on hand-made trap folders: one folder per finding, each
// giving its finding at its file, line and column; the sound folder and the
// example network giving none.
#include <functional>

#include "tests/tools/tools_test_util.h"
#include "tools/check.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// A small run folder, written line by line so that a trap can change any
// line of it.
struct Trap {
  std::vector<std::string> control, header;
  // The path is written with forward slashes, while the FILDAT records name the same files with a
  // backslash, as in DATA\S01.DAT.
  std::map<std::string, std::vector<std::string>> data;  // by path under the folder
  // These texts are written byte for byte, so an entry that needs line ends carries its own.
  std::map<std::string, std::string> other;              // further files

  // Builds the folder from the members as they stand at the call, so one Trap can be written,
  // changed and written again elsewhere. Parent folders are made as needed, and dir itself need
  // not exist.
  void write(const fs::path& dir) const {
    const auto put = [&](const std::string& name, const std::vector<std::string>& lines) {
      fs::create_directories((dir / name).parent_path());
      std::string text;
      for (const std::string& l : lines) text += l + "\r\n";
      write_file(dir / name, text);
    };
    put("WOLB/WOLB.NL", control);
    put("WOLB/STATIONS.HDR", header);
    for (const auto& [name, lines] : data) put(name, lines);
    // The further files come after the data files, so an entry here may replace a data file of the
    // same path. A path that runs through a data file's name, such as DATA/S02.DAT/x, needs that
    // data file erased first, because no folder can be made where a file stands.
    for (const auto& [name, text] : other) {
      fs::create_directories((dir / name).parent_path());
      write_file(dir / name, text);
    }
  }
};

// Sets a station's line in fixed columns: the number in 1-8, the first year in 14-17, the last
// year in 23-26, three reals ending in columns 35, 44 and 51, and the name from 52. The columns
// expected by the header traps, 14 and 23 among them, rest on this layout.
std::string header_line(int number, int first, int last, const char* name) {
  // The layout fills 69 characters with a name of up to 18. A longer name is not cut by the
  // format, only by the size of this buffer.
  char line[80];
  std::snprintf(line, sizeof line, "%8d     %4d     %4d %8.1f %8.1f%7.0f%-18s", number, first, last,
                54.3, 10.1, 27.0, name);
  return line;
}

// The July of `year`: a plausible temperature; the other months around it.
float reading(int year, int month) {
  // The remainder runs from 0 to 19, so a July value lies between 17.0 and 18.9. For July 1951 it
  // is (13657 + 21) % 20 = 18, which gives 18.8. The value depends on the year and month alone, so
  // each build of the folder is the same.
  return 10.0f + static_cast<float>(month) + 0.1f * static_cast<float>((year * 7 + month * 3) % 20);
}

// The year takes columns 1-8 and each month nine more, so month m starts at column 9m: January at
// 9, July at 63, December at 108. The line ends at column 116, which is why a character appended
// by a trap lands in column 117.
std::string data_line(int year, const std::function<float(int)>& value) {
  char line[160];
  // n is the offset of the next field: 8 after the year, then 9 more for each month, up to 116.
  // That leaves room in the 160 characters for the closing null.
  int n = std::snprintf(line, sizeof line, "%8d", year);
  for (int m = 1; m <= 12; ++m) n += std::snprintf(line + n, sizeof line - n, "%9.1f", value(m));
  return line;
}

std::vector<std::string> data_lines(int first, int last) {
  std::vector<std::string> lines;
  for (int y = first; y <= last; ++y)
    lines.push_back(data_line(y, [y](int m) { return reading(y, m); }));
  return lines;
}

// The base that the traps change, returned as a new copy at each call so that no test sees
// another's edits. It has to stay free of findings, and its lines have to keep their order, since
// the traps address them by index and expect fixed line numbers.
Trap sound_folder() {
  Trap t;
  // Values start in column 8. The counts agree with the records that follow them: NSTATS 1 with
  // one PERIOD, NFREQ 2 with two FREQ, NSTA 2 with two FILDAT. A new line in the middle shifts the
  // index and the expected line number of everything below it.
  t.control = {"IVAR   1",
               "MONTH  7",
               "IFIRST 1981",
               "ILAST  2000",
               "NYWOLB 1",
               "NFIRST 1951",
               "NLAST  2000",
               "NSTATS 1",
               "PERIOD 1961   TO   1990",
               "I343   0",
               "NTREND 1",
               "EXPON  0.",
               "EXPTRD 0.",
               "FACTOR 1.",
               "NFREQ  2",
               "FREQ   .04545",
               "FREQ   .09091",
               "NSTA   2",
               "FILDAT DATA\\S01.DAT",
               "FILDAT DATA\\S02.DAT",
               "FILHDR WOLB\\STATIONS.HDR",
               "FILTIM WOLB\\TIMES.DAT",
               "MODEL  HARMREG"};
  // One line for each FILDAT record, in the same order. The years must equal the first and last
  // years of the data files set below, or the base folder would have findings of its own.
  t.header = {header_line(1001, 1951, 2000, "NORDDORF"), header_line(1002, 1961, 2000, "SUEDDORF")};
  t.data["DATA/S01.DAT"] = data_lines(1951, 2000);
  t.data["DATA/S02.DAT"] = data_lines(1961, 2000);
  return t;
}

// Column c (1-based) of a line set to `text`, the line padded as needed.
void put_at(std::string& line, int c, const std::string& text) {
  // A line that is too short is filled with blanks up to the end of the new text. The replacement
  // below then covers exactly as many characters as it writes, so the columns to its right do not
  // move.
  if (line.size() < static_cast<std::size_t>(c - 1 + text.size()))
    line.resize(c - 1 + text.size(), ' ');
  line.replace(static_cast<std::size_t>(c - 1), text.size(), text);
}

// The July field (columns 63-71) of a data line.
void july(std::string& line, const std::string& field) { put_at(line, 63, field); }

struct Expected {
  const char* file;
  long line, column;
  Severity severity;
  const char* says;  // a part of the message
};

// One row of the table: an edit applied to a fresh sound folder, and the finding it must cause.
struct TrapCase {
  const char* name;
  std::function<void(Trap&)> trap;
  Expected expected;
};

// GoogleTest finds this function by its name and the argument's type and uses it to show the
// parameter. Without it a failing case would be printed as raw bytes.
void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.name; }

// Gives the findings as text for the failure messages. It goes through shown(), so a long series
// of one kind appears in its summed-up form.
std::string listing(const Findings& f) {
  std::ostringstream out;
  for (const Finding& x : f.shown()) print(out, x);
  return out.str();
}

// Writes the trap to a scratch folder and checks it there. The folder object is local to the call,
// so tests should rely on the returned findings and not on the files. The counts are handed over
// only when the caller passes a pointer.
Findings check(const Trap& t, CheckCounts* counts = nullptr) {
  ScratchDir d;
  t.write(d.path());
  Findings f;
  CheckCounts c;
  check_folder(d.path(), f, c);
  if (counts) *counts = c;
  return f;
}

// The trap cases rest on this test. They look only for their own finding among those reported, so
// they prove something only while the unchanged folder reports none.
TEST(Check, SoundFolderHasNoFinding) {
  CheckCounts counts;
  const Findings f = check(sound_folder(), &counts);
  EXPECT_EQ(f.errors() + f.warnings(), 0) << listing(f);
  EXPECT_EQ(counts.stations, 2);
}

TEST(Check, LabelsInColumnsThatAreNotReadAreNoFinding) {
  Trap t = sound_folder();
  // FROM and TO fill columns 9-13 and 18-22, the gaps between the number and the two years, and
  // every field keeps its place.
  t.header[0] = "    1001FROM 1951 TO  2000     54.3     10.1    27.NORDDORF";
  // A word after the value is accepted, whereas a number in the same place is an error, as the
  // trap "number after a value" shows.
  t.control[17] = "NSTA   2    stations";
  // The text starts beyond column 116, where December ends. A digit placed there is an error in
  // the trap "value beyond December".
  t.data["DATA/S01.DAT"][3] += "  estimated";
  const Findings f = check(t);
  EXPECT_EQ(f.errors() + f.warnings(), 0) << listing(f);
}

TEST(Check, ExampleNetworkHasNoErrorAndWarnsOfItsSkippedStation) {
  Findings f;
  CheckCounts counts;
  check_folder(fs::path(WOLB2_SOURCE_DIR) / "examples/network", f, counts);
  EXPECT_EQ(f.errors(), 0) << listing(f);
  // KURZDORF (1931-1960) is in the example to show a skipped station.
  ASSERT_EQ(f.warnings(), 1) << listing(f);
  const Finding w = f.shown().at(0);
  EXPECT_EQ(w.file, "WOLB/STATIONS.HDR");
  EXPECT_EQ(w.line, 5);
  EXPECT_NE(w.message.find("KURZDORF"), std::string::npos);
  EXPECT_NE(w.message.find("skips it"), std::string::npos);
  EXPECT_EQ(counts.stations, 8);
}

const TrapCase TRAPS[] = {
    // The control file.
    {"tab after a label",
     [](Trap& t) { t.control[0] = "IVAR\t1"; },
     {"WOLB/WOLB.NL", 1, 5, Severity::error, "a tab character"}},
    {"value in the label columns",
     [](Trap& t) { t.control[0] = "IVAR 1"; },
     {"WOLB/WOLB.NL", 1, 6, Severity::error, "stands in column 6, which is not read"}},
    {"byte-order mark",
     [](Trap& t) { t.control[0] = "\xEF\xBB\xBFIVAR   1"; },
     {"WOLB/WOLB.NL", 1, 1, Severity::error, "byte-order mark"}},
    {"ILAST two columns late",
     [](Trap& t) { t.control[3] = "ILAST    2000"; },
     {"WOLB/WOLB.NL", 4, 13, Severity::error,
      "\"2000\" continues past column 12 and reads as \"200\""}},
    {"number after a value",
     [](Trap& t) { t.control[17] = "NSTA   2    12"; },
     {"WOLB/WOLB.NL", 18, 13, Severity::error, "\"12\" in columns 13-14 is not read"}},
    {"FACTOR without a point",
     [](Trap& t) { t.control[13] = "FACTOR 1"; },
     {"WOLB/WOLB.NL", 14, 8, Severity::warning, "reads as 0.00001"}},
    {"FACTOR 0",
     [](Trap& t) { t.control[13] = "FACTOR 0."; },
     {"WOLB/WOLB.NL", 14, 8, Severity::error, "every reading 0.0"}},
    {"IFIRST after ILAST",
     [](Trap& t) { t.control[2] = "IFIRST 2005"; },
     {"WOLB/WOLB.NL", 4, 8, Severity::error, "IFIRST is after ILAST"}},
    {"NFIRST after the first origin",
     [](Trap& t) { t.control[5] = "NFIRST 1985"; },
     {"WOLB/WOLB.NL", 6, 8, Severity::error, "after the first forecast origin"}},
    {"month 13",
     [](Trap& t) { t.control[1] = "MONTH  13"; },
     {"WOLB/WOLB.NL", 2, 8, Severity::error, "the month must be 1 to 12"}},
    {"variable code 7",
     [](Trap& t) { t.control[0] = "IVAR   7"; },
     {"WOLB/WOLB.NL", 1, 8, Severity::error, "the variable code must be 1 to 5"}},
    {"NTREND 2",
     [](Trap& t) { t.control[10] = "NTREND 2"; },
     {"WOLB/WOLB.NL", 11, 8, Severity::error, "NTREND must be 0"}},
    {"NSTATS above 5",
     [](Trap& t) { t.control[7] = "NSTATS 6"; },
     {"WOLB/WOLB.NL", 8, 8, Severity::error, "0 to 5"}},
    {"sub-period ends before it begins",
     [](Trap& t) { t.control[8] = "PERIOD 1990   TO   1961"; },
     {"WOLB/WOLB.NL", 9, 20, Severity::error, "ends before it begins"}},
    {"NSTA not matching the FILDAT records",
     [](Trap& t) { t.control[17] = "NSTA   1"; },
     {"WOLB/WOLB.NL", 18, 8, Severity::error, "NSTA is 1 but 2 FILDAT records follow"}},
    {"NFREQ not matching the FREQ records",
     [](Trap& t) { t.control[14] = "NFREQ  3"; },
     {"WOLB/WOLB.NL", 15, 8, Severity::error, "NFREQ is 3 but 2 FREQ records follow"}},
    {"span over 200 years",
     [](Trap& t) {
       // From 1790 to 2000 are 2000 - 1790 + 1 = 211 years. The header and the data are extended
       // along with NFIRST, so that they still agree with each other.
       t.control[5] = "NFIRST 1790";
       t.header[0] = header_line(1001, 1790, 2000, "NORDDORF");
       t.data["DATA/S01.DAT"] = data_lines(1790, 2000);
     },
     {"WOLB/WOLB.NL", 6, 8, Severity::error, "211 years, more than the 200"}},
    {"FILDAT longer than 12 characters",
     [](Trap& t) { t.control[18] = "FILDAT DATA\\STATION1.DAT"; },
     {"WOLB/WOLB.NL", 19, 20, Severity::error,
      "continues past column 19 and is cut to \"DATA\\STATION\""}},
    {"FILHDR longer than 30 characters",
     [](Trap& t) { t.control[20] = "FILHDR WOLB\\HEADERS\\STATIONS-OF-2000.HDR"; },
     {"WOLB/WOLB.NL", 21, 38, Severity::error, "continues past column 37"}},
    {"FILDAT naming no file",
     [](Trap& t) { t.control[19] = "FILDAT DATA\\S09.DAT"; },
     {"WOLB/WOLB.NL", 20, 8, Severity::error, "no such file (DATA/S09.DAT"}},
    {"FILDAT naming a folder",
     [](Trap& t) {
       // The data file has to go before a folder can take its name. The entry x below exists only
       // to have that folder made.
       t.data.erase("DATA/S02.DAT");
       t.other["DATA/S02.DAT/x"] = "";
     },
     {"WOLB/WOLB.NL", 20, 8, Severity::error, "DATA/S02.DAT cannot be read: Is a directory"}},
    {"output file exists",
     [](Trap& t) { t.other["T0700000.FST"] = "old\r\n"; },
     {"T0700000.FST", 1, 1, Severity::error, "exists already"}},
    {"frequency 0.5",
     [](Trap& t) { t.control[16] = "FREQ   .5"; },
     {"WOLB/WOLB.NL", 17, 8, Severity::warning, "alternates from year to year"}},
    {"frequency 1",
     [](Trap& t) { t.control[16] = "FREQ   1."; },
     {"WOLB/WOLB.NL", 17, 8, Severity::warning, "repeats every year"}},
    {"frequency above 0.5",
     [](Trap& t) { t.control[16] = "FREQ   .75"; },
     {"WOLB/WOLB.NL", 17, 8, Severity::warning, "0.25 cycles per year (aliasing)"}},
    {"frequency repeated",
     [](Trap& t) { t.control[16] = "FREQ   .04545"; },
     {"WOLB/WOLB.NL", 17, 8, Severity::warning, "the same as FREQ(1)"}},

    // The header file.
    {"header first year later than the data's",
     [](Trap& t) { t.header[0] = header_line(1001, 1953, 2000, "NORDDORF"); },
     {"WOLB/STATIONS.HDR", 1, 14, Severity::error, "drops the years before 1953"}},
    {"header last year earlier than the data's",
     [](Trap& t) { t.header[0] = header_line(1001, 1951, 1998, "NORDDORF"); },
     {"WOLB/STATIONS.HDR", 1, 23, Severity::error,
      "differs from the data file's last record, 2000"}},
    {"data year outside the header's years",
     [](Trap& t) { t.header[0] = header_line(1001, 1951, 1998, "NORDDORF"); },
     {"DATA/S01.DAT", 49, 1, Severity::error, "1999 lies outside the header's years 1951-1998"}},
    {"header sign in a column that is not read",
     [](Trap& t) { t.header[0] = "    1001     1951     2000-    54.3     10.1    27.NORDDORF"; },
     {"WOLB/STATIONS.HDR", 1, 27, Severity::error, "runs into column 27"}},
    {"header years one column off",
     [](Trap& t) { t.header[0] = "    1001    1951     2000     54.3     10.1    27.NORDDORF"; },
     {"WOLB/STATIONS.HDR", 1, 13, Severity::error, "\"1951\" runs into column 13"}},
    {"header file shorter than NSTA",
     [](Trap& t) {
       t.control[17] = "NSTA   3";
       t.control.insert(t.control.begin() + 20, "FILDAT DATA\\S01.DAT");
     },
     {"WOLB/STATIONS.HDR", 3, 1, Severity::error, "ends after 2 stations, but NSTA is 3"}},
    {"header real without a point",
     [](Trap& t) { put_at(t.header[0], 28, "      54"); },
     {"WOLB/STATIONS.HDR", 1, 34, Severity::warning, "reads as 5.4"}},

    // The data files.
    {"tab in a data record",
     [](Trap& t) { t.data["DATA/S01.DAT"][4][20] = '\t'; },
     {"DATA/S01.DAT", 5, 21, Severity::error, "a tab character"}},
    {"value beyond December",
     [](Trap& t) { t.data["DATA/S01.DAT"][9] += "7"; },
     {"DATA/S01.DAT", 10, 117, Severity::error, "is not read"}},
    {"field that is not a number",
     [](Trap& t) { july(t.data["DATA/S01.DAT"][9], "     1x.5"); },
     {"DATA/S01.DAT", 10, 63, Severity::error,
      "July \"     1x.5\" in columns 63-71 is not a number"}},
    {"years not ascending",
     [](Trap& t) { std::swap(t.data["DATA/S01.DAT"][9], t.data["DATA/S01.DAT"][10]); },
     {"DATA/S01.DAT", 11, 1, Severity::error, "1960 does not come after 1961"}},
    {"empty line",
     [](Trap& t) { t.data["DATA/S01.DAT"].insert(t.data["DATA/S01.DAT"].begin() + 5, ""); },
     {"DATA/S01.DAT", 6, 1, Severity::error, "an empty line reads as a record of the year 0"}},
    {"July 58 without a point",
     [](Trap& t) { july(t.data["DATA/S01.DAT"][9], "       58"); },
     {"DATA/S01.DAT", 10, 70, Severity::warning,
      "write 58. or 58.0: a whole number without a point reads as 5.8"}},
    {"blank July",
     [](Trap& t) { july(t.data["DATA/S01.DAT"][9], "         "); },
     {"DATA/S01.DAT", 10, 63, Severity::warning, "blank and reads as 0.0"}},
    {"missing code -99.9",
     [](Trap& t) { july(t.data["DATA/S01.DAT"][9], "    -99.9"); },
     {"DATA/S01.DAT", 10, 67, Severity::warning, "\"-99.9\" looks like a missing code"}},
    {"July in degrees F",
     [](Trap& t) {
       auto& lines = t.data["DATA/S01.DAT"];
       for (std::size_t i = 0; i < lines.size(); ++i) {
         char f[16];
         std::snprintf(f, sizeof f, "%9.1f", 95.0 + static_cast<double>(i % 10));
         july(lines[i], f);
       }
     },
     {"DATA/S01.DAT", 5, 63, Severity::warning, "at or above 99.0, the limit of variable code 1"}},

    // The series.
    {"station whose data end before the first origin",
     [](Trap& t) {
       // The first origin is the year before IFIRST, here 1980, and the series ends in 1975.
       // Header and data are shortened together so that their last years still match.
       t.header[1] = header_line(1002, 1961, 1975, "SUEDDORF");
       t.data["DATA/S02.DAT"] = data_lines(1961, 1975);
     },
     {"WOLB/STATIONS.HDR", 2, 1, Severity::warning, "the run skips it"}},
    {"series shorter than the regression needs",
     [](Trap& t) { t.control[2] = "IFIRST 1957"; },
     {"WOLB/STATIONS.HDR", 1, 1, Severity::warning, "6 present years for 6 predictor columns"}},
    {"sub-period the station does not cover",
     [](Trap& t) { t.control[8] = "PERIOD 1901   TO   1930"; },
     {"WOLB/STATIONS.HDR", 1, 1, Severity::error,
      "sub-period 1 (1901-1930) holds 0 present July values"}},
    {"five-year window without a year",
     [](Trap& t) { t.control[4] = "NYWOLB 7"; },
     {"WOLB/STATIONS.HDR", 1, 1, Severity::error, "the five years before 2006 (2001-2005)"}},
};

// The fixture holds nothing, since each case builds its own folder. It is there to tie the test
// body to the table of parameters.
class CheckTrap : public ::testing::TestWithParam<TrapCase> {};

TEST_P(CheckTrap, GivesItsFindingAtItsPlace) {
  const TrapCase& c = GetParam();
  Trap t = sound_folder();
  c.trap(t);
  const Findings f = check(t);
  const Expected& e = c.expected;
  // One single finding must match in file, line, column, severity and wording together. Further
  // findings do not fail the case, because one wrong value can have several consequences.
  bool found = false;
  for (const Finding& x : f.shown())
    found = found || (x.file == e.file && x.line == e.line && x.column == e.column &&
                      x.severity == e.severity && x.message.find(e.says) != std::string::npos);
  EXPECT_TRUE(found) << "wanted " << e.file << ':' << e.line << ':' << e.column << ": "
                     << (e.severity == Severity::error ? "error" : "warning") << ": ..." << e.says
                     << "...\ngot:\n"
                     << listing(f);
}

// The leading colons matter: inside wolb2::tools a plain testing:: means the project's own
// helpers, not GoogleTest. GoogleTest wants parameter names that are unique and free of blanks, so
// the case names must still differ after test_name.
INSTANTIATE_TEST_SUITE_P(Traps, CheckTrap, ::testing::ValuesIn(TRAPS),
                         [](const auto& info) { return testing::test_name(info.param.name); });

// Every fixture folder on which the program stops (status 1 or 255) gives
// at least one error: the check misses no stop that the fixtures show.
TEST(Check, EveryStopOfTheProgramOnTheFixturesIsAnError) {
  const fs::path fixtures = fs::path(WOLB2_SOURCE_DIR) / "tests/fixtures";
  int stops = 0;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    // Entries without an input folder are not fixtures of a run and are passed over.
    if (!fs::is_directory(e.path() / "input")) continue;
    const std::string status = testing::read_file(e.path() / "expected/status");
    // The status is compared as text with its line end, so a status file holding 0 without the
    // newline would count as a stop.
    if (status == "0\n") continue;
    ++stops;
    Findings f;
    CheckCounts counts;
    check_folder(e.path() / "input", f, counts);
    EXPECT_GE(f.errors(), 1) << e.path().filename() << " stops the program with status " << status
                             << listing(f);
  }
  // Without this bound the test would pass with nothing checked if the fixtures folder were empty
  // or its layout had changed.
  EXPECT_GE(stops, 10);
}

TEST(CheckCommand, ExitStatusSummaryAndWerror) {
  ScratchDir d;
  // One Trap is changed step by step and written after each step, so the order counts: "warned"
  // has the July value without a point, and "wrong" has that and month 13 as well.
  Trap t = sound_folder();
  t.write(d.path() / "sound");
  july(t.data["DATA/S01.DAT"][9], "       58");
  t.write(d.path() / "warned");
  t.control[1] = "MONTH  13";
  t.write(d.path() / "wrong");
  // The statuses expected are 0 without errors, 1 with an error or, under --werror, with a
  // warning, and 2 when the arguments cannot be used. The same warned folder is run with and
  // without the option to show that only the status changes.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{(d.path() / "sound").string()}, 0, "2 stations, 0 errors, 0 warnings"},
      {{(d.path() / "warned").string()}, 0, "0 errors, 1 warning"},
      {{(d.path() / "warned").string(), "--werror"}, 1, "0 errors, 1 warning"},
      {{(d.path() / "wrong").string()}, 1, "error: MONTH \"13\""},
      {{"--bogus"}, 2, "unknown option"},
      {{(d.path() / "nowhere").string()}, 2, "is not a folder"},
      {{"a", "b"}, 2, "one folder only"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(check_command(c.args, out, err), c.status) << c.args[0];
    // The two streams are joined because the summary and the complaints about arguments need not
    // go to the same one. Each row must have at least one argument, as args[0] labels its
    // failures.
    EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << out.str() << err.str();
  }
}

// Findings that cannot be written are no clean bill: status 3 and one line.
TEST(CheckCommand, AConsoleThatCannotBeWrittenIsAFailure) {
  ScratchDir d;
  sound_folder().write(d.path() / "run");
  testing::RefusingOutput out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{(d.path() / "run").string()}, {"--help"}}) {
    // The run before leaves the stream in a failed state. Clearing it makes the --help run meet
    // the refused write by itself.
    out.clear();
    std::ostringstream err;
    EXPECT_EQ(check_command(args, out, err), 3) << args[0];
    // The comparison is exact, so any further message on the error stream fails the test too.
    EXPECT_EQ(err.str(), "wolb2-check: cannot write to standard output\n");
  }
}

TEST(CheckCommand, FolderOfRunFoldersIsCheckedRunByRun) {
  ScratchDir d;
  sound_folder().write(d.path() / "m07");
  Trap t = sound_folder();
  t.control[1] = "MONTH  8";
  // Entry 9 is the year 1960. With MONTH 8 the blank field must give no finding, and the second
  // half of the test uses the same data with MONTH 7, where it must give one.
  july(t.data["DATA/S01.DAT"][9], "         ");  // July is not August's business
  t.write(d.path() / "m08");
  Findings f;
  CheckCounts counts;
  check_folder(d.path(), f, counts);
  EXPECT_EQ(counts.run_folders, 2);
  EXPECT_EQ(f.errors() + f.warnings(), 0) << listing(f);
  t.control[1] = "MONTH  7";
  // The folder is removed first so that m08 holds nothing but what the second write puts there.
  fs::remove_all(d.path() / "m08");
  t.write(d.path() / "m08");
  Findings g;
  check_folder(d.path(), g, counts);
  ASSERT_EQ(g.warnings(), 1) << listing(g);
  // When the checked folder holds several runs, the file is named with its run folder in front.
  // The folder m07 is still sound, so the single warning has to come from m08.
  EXPECT_EQ(g.shown()[0].file, "m08/DATA/S01.DAT");
}

TEST(Findings, ManyOfOneKindInAFileAreSummedUp) {
  Trap t = sound_folder();
  for (std::size_t i = 5; i < 15; ++i) july(t.data["DATA/S01.DAT"][i], "       58");
  const Findings f = check(t);
  EXPECT_EQ(f.warnings(), 10);
  const auto shown = f.shown();
  ASSERT_EQ(shown.size(), 4u) << listing(f);
  EXPECT_EQ(shown[3].line, 9);
  EXPECT_NE(shown[3].message.find("7 more findings"), std::string::npos);
}

}  // namespace
}  // namespace wolb2::tools
