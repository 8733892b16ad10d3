// The reader of forecast output files: every file the program writes reads
// whole, whatever its settings; a file that is not a forecast output file,
// or not a whole one, is a problem that says what the file is.
#include <functional>

#include "tests/tools/tools_test_util.h"
#include "tools/output_file.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::join;
using testing::lines_of;
using testing::network_file;
using testing::NetworkRun;
using testing::read_file;
using testing::ScratchDir;

// Counts what the reader hands on.
struct Counter : Sink {
  long stations = 0, forecast_stations = 0, stats = 0, regressions = 0, coefficients = 0,
       forecasts = 0;
  // forecast_stations grows by the value of s.forecast, so a station without forecasts still
  // counts in stations but adds nothing here.
  void station(const Station& s) override { ++stations, forecast_stations += s.forecast; }
  void statistics(const Station&, const Statistics&) override { ++stats; }
  void regression(const Station&, const Regression&) override { ++regressions; }
  void coefficient(const Station&, const Coefficient&) override { ++coefficients; }
  void forecast(const Station&, const Forecast&) override { ++forecasts; }
};

// Wraps the text in a stream for the reader. An empty result means that the file read whole;
// otherwise the Problem holds the line and the message.
std::optional<Problem> read_text(const std::string& text, Sink& sink) {
  std::istringstream in(text);
  return read_output_file(in, sink);
}

// The search goes on one character after each match, so overlapping matches count too. The callers
// start the text with a line feed to match at the start of a line only; a match on the very first
// line would be missed, but that line is a station header.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs of the program with settings that change the shape of its output:
// each reads whole, with as many records handed on as the file holds.
TEST(OutputFile, EveryRunOfTheProgramReadsWhole) {
  struct Variant {
    const char* what;
    // Changes a freshly made NetworkRun before it runs; what it leaves alone keeps its default.
    std::function<void(NetworkRun&)> set;
  } const variants[] = {
      {"the plain network", [](NetworkRun&) {}},
      {"no trend predictor, 30-40-30 classes", [](NetworkRun& n) { n.ntrend = 0, n.i343 = 1; }},
      {"the reference series, three sub-periods",
       [](NetworkRun& n) {
         n.ntrend = 3, n.periods = {{1951, 1960}, {1961, 1970}, {1971, 1990}};
       }},
      {"sixteen frequencies: two FREQS and two COEFS records a time",
       [](NetworkRun& n) {
         n.ntrend = 0;
         n.freqs.clear();
         // 20 * k with three digits gives .020, .040 and so on up to .320: four characters and the
         // terminating null, which fit in f.
         for (int k = 1; k <= 16; ++k) {
           char f[8];
           std::snprintf(f, sizeof f, ".%03d", 20 * k);
           n.freqs.push_back(f);
         }
       }},
      {"one year forecast, no sub-period", [](NetworkRun& n) { n.nywolb = 1, n.periods.clear(); }},
      {"no year forecast", [](NetworkRun& n) { n.nywolb = 0; }},
      {"the five-year predictor dropped (four years before IFIRST)",
       [](NetworkRun& n) {
         // The years 1977 to 1980 are the four before IFIRST, one fewer than a five-year mean
         // needs. The sub-period has to move with nfirst to stay inside the data.
         n.nfirst = 1977;
         n.periods = {{1977, 1980}};
         n.stations[2].last = 1979;
       }},
      {"a power transformation", [](NetworkRun& n) { n.expon = ".5"; }},
      {"missing origins at both ends",
       [](NetworkRun& n) {
         n.stations[0].invalid = {1980, 1985}, n.stations[1].absent = {1982};
       }},
      {"the first station skipped before any station tells the run's years",
       [](NetworkRun& n) { std::swap(n.stations[0], n.stations[2]); }},
      {"values that four digits cannot tell from the missing value",
       [](NetworkRun& n) {
         n.ivar = 2;
         for (auto& s : n.stations) s.base = 99990.0;
       }},
      {"no origin at all", [](NetworkRun& n) { n.ilast = n.ifirst - 1; }},
      {"a year's value infinite, its fields filled with the sign of every width",
       [](NetworkRun& n) {
         // The value is beyond the range of a 32-bit float (about 3.4E+38), so in single precision
         // it becomes minus infinity.
         n.stations[0].readings = {{1960, "-1.0E+39"}};
       }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    // A new network and a new directory for each variant, so that no setting or file of one run
    // reaches the next.
    NetworkRun network;
    v.set(network);
    ScratchDir d;
    const NetworkRun::Result run = network.run(d.path());
    // Output of a failed run would say nothing about the reader, so the test ends here, without
    // trying the remaining variants. The console text is cut to keep the failure message readable.
    ASSERT_EQ(run.status, 0) << run.errors << run.console.substr(0, 3000);
    Counter n;
    const auto problem = read_text(run.output, n);
    // The streamed part is evaluated only when the expectation fails, that is when problem holds a
    // value, so the dereference is sound.
    EXPECT_FALSE(problem) << problem->line << ": " << problem->message;
    // A station that is skipped or has no origin to forecast still has its header record, so the
    // count is three for every variant.
    EXPECT_EQ(n.stations, 3);
    EXPECT_EQ(n.forecasts, static_cast<long>(count(run.output, "\nWOLBS")));
    // The title line of the REGRES subroutine begins with the same letters as the records, so its
    // matches are taken off again. The STATS count below needs the same correction.
    EXPECT_EQ(n.regressions, static_cast<long>(count(run.output, "\nREGRE") -
                                               count(run.output, "\nREGRES SUBROUTINE")));
    EXPECT_EQ(n.stats, static_cast<long>(count(run.output, "\nSTATS") -
                                         count(run.output, "\nSTATS SUBROUTINE")));
  }
}

// How the file comes in (a few bytes a read, as from a pipe) and how much
// the reader takes at a time change nothing of what it finds.
TEST(OutputFile, HowTheFileIsReadChangesNothing) {
  auto cut = lines_of(network_file());
  // Cutting at two thirds of the lines leaves a file that breaks off partway, so the comparison
  // also covers a problem found after many good records.
  cut.resize(cut.size() * 2 / 3);
  const std::string files[] = {network_file(), join(cut), "abc\n" + std::string(100, '\0'),
                               "\r\n IVAR=             1\r\n"};
  // Keeps the text of the fields as read, so a character lost or doubled where two reads meet
  // would show up in the comparison.
  struct Log : Sink {
    std::string text;
    void forecast(const Station& s, const Forecast& f) override {
      text += s.number.text + f.year.text + f.forecast.text + ";";
    }
  };
  for (const std::string& file : files) {
    Log once;
    const auto first = read_text(file, once);
    // The sizes shift where lines fall across the end of the buffer, and 70000 takes in far more
    // at a time. With reads of 1 << 20 bytes the limit is the room the reader offers, not the
    // source.
    for (std::size_t buffer : {4096, 4097, 4103, 70000})
      for (std::size_t bytes : {1, 3, 7, 1 << 20}) {
        SCOPED_TRACE(std::to_string(buffer) + " " + std::to_string(bytes));
        Log log;
        std::size_t at = 0;
        const auto problem = read_output_file(
            [&](char* to, std::size_t size) {
              // The smallest of the room offered, the read size and what is left. For a file of 10
              // bytes read 3 at a time this gives 3, 3, 3, 1 and then 0, which tells the reader
              // that the file has ended.
              const std::size_t n = std::min({size, bytes, file.size() - at});
              std::copy_n(file.data() + at, n, to);
              at += n;
              return n;
            },
            log, buffer);
        // Compared even when there is a problem: the forecasts handed on before it must be the
        // same too.
        EXPECT_EQ(log.text, once.text);
        // Both results must agree on having a problem before first is dereferenced below.
        ASSERT_EQ(problem.has_value(), first.has_value());
        if (problem) {
          EXPECT_EQ(problem->line, first->line);
          EXPECT_EQ(problem->message, first->message);
        }
      }
  }
}

// The program's own fixtures: a file of a run that ended at DONE reads
// whole; one that a run left when it stopped on an error does not, unless
// the run stopped exactly between two stations (a header file too short).
TEST(OutputFile, TheFixturesOfTheProgram) {
  const fs::path fixtures = fs::path(WOLB2_SOURCE_DIR) / "tests/fixtures";
  int files = 0;
  for (const auto& fixture : fs::directory_iterator(fixtures)) {
    const fs::path out = fixture.path() / "expected" / "out";
    // A fixture without an expected output directory has no file to read; is_directory is false
    // for a path that does not exist.
    if (!fs::is_directory(out)) continue;
    for (const auto& f : fs::directory_iterator(out)) {
      SCOPED_TRACE(f.path().string());
      ++files;
      const int status = std::stoi(read_file(fixture.path() / "expected" / "status"));
      const std::string errors = read_file(fixture.path() / "expected" / "stderr");
      Counter n;
      const auto problem = read_text(read_file(f.path()), n);
      const bool between_stations = errors.find("fatal input error") != std::string::npos &&
                                    errors.find("STATIONS.HDR") != std::string::npos;
      // An equality, so it checks both ways: a good run must read whole, and a file left by any
      // other failed run must give a problem. Reading such a file as whole fails the test as well.
      EXPECT_EQ(!problem, status == 0 || between_stations)
          << (problem ? problem->message : "read whole");
    }
  }
  // Without this the test would pass with nothing checked if the loops found no output files.
  EXPECT_GE(files, 10);
}

TEST(OutputFile, AFileThatIsNotAForecastOutputFileSaysWhatItIs) {
  const std::string header = lines_of(network_file())[0];
  struct Case {
    const char* what;
    // Texts holding null bytes are built with an explicit length, here 9, because construction
    // from a plain literal would stop at the first null.
    std::string text, message;
    // Zero where the file as a whole is refused, 1 where the reader accepted the header and the
    // trouble lies at that line.
    std::size_t line;
  } const cases[] = {
      {"nothing", "", "empty file", 0},
      {"a text file", "root:x:0:0:root:/root:/bin/bash\n",
       "no station header record: not a forecast output file", 0},
      {"a console transcript", "\r\n IVAR=             1\r\n",
       "no station header record: a console transcript of wolb2, not its forecast output file", 0},
      {"a gzip file", std::string("\x1f\x8b\x08\0\0\0\0\0\n", 9),
       "a gzip-compressed file: uncompress it first", 0},
      {"a binary file ending in a line end",
       std::string("\x7f"
                   "ELF\x02\x01\0\0\n",
                   9),
       "a binary file, not a forecast output file", 0},
      {"one long line", std::string(20000, 'x') + "\n",
       "no station header record: not a forecast output file", 0},
      {"a header record alone", header + "\r\n",
       "the file ends inside the results of station 10001 (NORTH HILL): the DATE IS record is due "
       "(a truncated file, or a run that stopped on an error)",
       1},
      {"a header record without its line end", header,
       "the last line has no line end: the file is truncated", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Counter n;
    const auto problem = read_text(c.text, n);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->message, c.message);
    EXPECT_EQ(problem->line, c.line);
  }
}

// The cases the checks were made for, each at the line where the file stops
// being what the program writes.
TEST(OutputFile, DamageIsFoundAtItsLine) {
  using Lines = std::vector<std::string>;
  const Lines lines = lines_of(network_file());
  // Finds the 0-based index of the nth line that starts with prefix. The count goes down only on a
  // match, because && evaluates --nth last. With no match the failure is recorded and 0 returned,
  // so the edit still has an index to work with.
  const auto index = [&](const std::string& prefix, int nth = 1) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0 && --nth == 0) return i;
    ADD_FAILURE() << "no line " << prefix;
    return std::size_t(0);
  };
  struct Case {
    const char* what;
    std::function<std::size_t(Lines&)> edit;  // returns the line (1-based) of the problem
    std::string message;
  } const cases[] = {
      {"a whole origin lost in the middle of a station",
       [&](Lines& l) {
         const std::size_t from = index("MLAST= 1981"), to = index("MLAST= 1982");
         // The range stops before the line of 1982, which moves up to index from; counted from 1,
         // that is line from + 1.
         l.erase(l.begin() + static_cast<long>(from), l.begin() + static_cast<long>(to));
         return from + 1;
       },
       "station 10001 (NORTH HILL): forecast origin 1982 follows origin 1980; origin 1981 is due "
       "(its year is present)"},
      {"an origin repeated",
       [&](Lines& l) {
         const std::size_t from = index("MLAST= 1981"), to = index("MLAST= 1982");
         // The copy comes from the untouched lines, since inserting a vector's own elements as a
         // range is not allowed. It starts at index to, where the second 1981 is met.
         l.insert(l.begin() + static_cast<long>(to), lines.begin() + static_cast<long>(from),
                  lines.begin() + static_cast<long>(to));
         return to + 1;
       },
       "station 10001 (NORTH HILL): forecast origin 1981 follows origin 1981; origin 1982 is due "
       "(its year is present)"},
      {"a damaged label",
       [&](Lines& l) {
         const std::size_t i = index("STATS1961");
         // Index 4 is the last letter of the label, so STATS1961 becomes STATX1961.
         l[i][4] = 'X';
         return i + 1;
       },
       "station 10001 (NORTH HILL): the STATS record of 1961 to 1985 is due here, but the line is "
       "a line that the program does not write (a damaged line or label)"},
      {"trace lines lost inside a copy of the values",
       [&](Lines& l) {
         const std::size_t i = index(" TRNSFR: NUM=    5OUT(NUM)=");
         // Takes out the lines for NUM 5, 6 and 7, so 8 stands where 5 is due.
         l.erase(l.begin() + static_cast<long>(i), l.begin() + static_cast<long>(i) + 3);
         return i + 1;
       },
       "station 10001 (NORTH HILL): the \"TRNSFR: NUM= OUT(NUM)=\" trace line shows NUM 8 where 5 "
       "is due"},
      {"a forecast of another station",
       [&](Lines& l) {
         const std::size_t i = index("WOLBS1981 1");
         // The second match is the same record of a later station: its label and year are right
         // here, and only its station is wrong.
         l[i] = lines[index("WOLBS1981 1", 2)];
         return i + 1;
       },
       ""},
      {"the results of a station missing (it reads as skipped by the last-year test)",
       [&](Lines& l) {
         const std::size_t from = index("START"), to = index("   10002");
         // The header of station 10001 stays and is followed directly by that of 10002, just as
         // for a skipped station. Its last year, 1985, gives the loss away, since a skip needs
         // data ending before 1980.
         l.erase(l.begin() + static_cast<long>(from), l.begin() + static_cast<long>(to));
         return from + 1;
       },
       "station 10001 (NORTH HILL) has no START record, though its data reach 1985, not before "
       "IFIRST - 1 = 1980: its results are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines edited = lines;
    // The edit works on a copy, while index looks in the original lines, so an edit has to find
    // its places before it moves anything.
    const std::size_t line = c.edit(edited);
    Counter n;
    const auto problem = read_text(join(edited), n);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->line, line) << problem->message;
    // An empty message means that only the line of the problem is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(problem->message, c.message);
    }
  }
}

}  // namespace
}  // namespace wolb2::tools
