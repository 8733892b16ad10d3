// wolb2-import: round trips from small inputs in each format (made here),
// through the program run in-process and read back through wolb2-extract's
// reader; malformed input; several runs with runs.txt, run for real with
// GNU parallel.
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "driver/driver.h"
#include "input/input.h"
#include "records/records.h"
#include "tests/tools/tools_test_util.h"
#include "tools/check.h"
#include "tools/import.h"
#include "tools/layout_fields.h"
#include "tools/output_file.h"

namespace wolb2::tools {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Outcome of one in-process import: the exit status and the text of both streams, kept apart
// because the tests look for reports in `out` and for refusals in `err`.
struct Imported {
  int status = 0;
  std::string out, err;
};

// Calls import_command directly with string streams in place of the console, so a test can check
// status and wording without starting a process.
Imported import(std::vector<std::string> args) {
  std::ostringstream out, err;
  Imported r;
  r.status = import_command(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Every value of a data file as the program reads it: year -> 12 values.
std::map<int, std::array<float, 12>> read_data_file(const fs::path& p) {
  // Built on the first call and shared by later ones, as the layout is the same for every data
  // file.
  static const records::Layout MONTHLY(MONTHLY_LAYOUT);
  std::map<int, std::array<float, 12>> values;
  for (const std::string& line : lines_of(read_file(p))) {
    std::int32_t year = 0;
    std::array<float, 12> x{};
    // The items refer to `year` and to the elements of `x`, so read_one fills those variables.
    // Their order has to follow the layout: the year first, then January to December.
    std::vector<records::Item> items = {records::Item(year)};
    for (float& v : x) items.emplace_back(v);
    EXPECT_EQ(read_one(MONTHLY, items, line).result, records::ReadResult::ok) << line;
    // A year that occurs twice replaces the earlier one, so a caller that needs to notice this
    // also checks the number of years.
    values[year] = x;
  }
  return values;
}

// The forecasts of an output file, through wolb2-extract's reader.
struct Forecasts : Sink {
  // The fields stay as the text printed in the output file. Comparisons are then made on exact
  // digits, and an empty string stands for a value the file leaves blank.
  struct Row {
    std::string station, origin, year, lead, at_origin, forecast, observed;
  };
  std::vector<Row> rows;
  // Called by read_output_file for each forecast it reads; the rows keep the order of the file.
  void forecast(const Station& s, const Forecast& f) override {
    rows.push_back({s.number.text, f.origin.text, f.year.text, f.lead.text,
                    f.observed_at_origin.text, f.forecast.text, f.observed.text});
  }
  // The observed value of every year the file shows, by station and year.
  std::map<std::pair<std::string, int>, std::string> observed() const {
    std::map<std::pair<std::string, int>, std::string> o;
    for (const Row& r : rows) {
      // One row tells of two years: the value at its origin and the value of the year forecast.
      // With a lead of one year, the first origin is known only through `at_origin` and the last
      // target only through `observed`. A year that is neither an origin nor a target in the rows
      // has no entry at all, which callers must tell apart from an entry with empty text.
      o[{r.station, std::stoi(r.origin)}] = r.at_origin;
      o[{r.station, std::stoi(r.year)}] = r.observed;
    }
    return o;
  }
};

// Runs the program in `run` and reads its forecasts.
Forecasts run_wolb2(const fs::path& run, const std::string& output) {
  // A fixed date and time, so that nothing the program writes depends on when the test is run.
  const Clock clock{[] { return DosDateTime{{2024, 5, 17}, {9, 30, 0, 0}}; }};
  std::ostringstream console, errors;
  EXPECT_EQ(WOLB2(run, clock, console, errors), 0) << errors.str();
  // The closing message is looked for in the error stream, in addition to the zero status.
  EXPECT_NE(errors.str().find("Execution terminated : DONE"), std::string::npos);
  std::ifstream in(run / output, std::ios::binary);
  Forecasts f;
  // A set `problem` means that the file could not be read. These are EXPECT checks because ASSERT
  // can only be used in a function that returns void; after a failure the rows read so far are
  // still returned.
  const auto problem = read_output_file(in, f);
  EXPECT_FALSE(problem) << (problem ? problem->message : "");
  return f;
}

// Runs the checker over an imported folder and accepts neither errors nor warnings. The findings
// are printed into the failure message, so a failing test shows what the checker objected to.
void expect_clean(const fs::path& dir) {
  Findings f;
  CheckCounts c;
  check_folder(dir, f, c);
  std::ostringstream listing;
  for (const Finding& x : f.shown()) print(listing, x);
  EXPECT_EQ(f.errors() + f.warnings(), 0) << listing.str();
}

// Nothing but `names` in a folder (a failed import leaves nothing).
void expect_only(const fs::path& dir, std::set<std::string> names) {
  // Compared as sets because a directory iterator gives its entries in no fixed order. Only the
  // top level is listed, so a subfolder needs its own call. A name that is absent fails the test
  // just as an extra one does.
  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
  EXPECT_EQ(found, names);
}

// A number with a fixed count of decimals, as the input files and the expected results need it:
// 16.5 with 2 decimals gives "16.50".
std::string text_of(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// ---------------------------------------------------------------------------
// GHCN-Monthly v4

// Hundredths of a degree, made up but plausible for July at station k.
int hundredths(int k, int year, int month) {
  // Depends on station, year and month, so a value put in the wrong place is very likely to
  // differ. For k = 0 in July 1951: 1500 + 0 + (256078 % 300 = 178) - 150 = 1528, that is 15.28
  // degrees. Results for the stations used stay between 750 and 2186, far from the missing code
  // -9999.
  return 100 * (month + 8) + 37 * k + ((year * 131 + month * 71 + k * 17) % 300) - 150;
}

// Paths of the inventory and of the data file that belongs to it.
struct Ghcn {
  fs::path inv, dat;
};

// Three stations 1951-2020; station 2 has a missing year value (-9999) and
// a QC-flagged one in July, station 3 is in the inventory only.
Ghcn write_ghcn(const fs::path& dir) {
  Ghcn g{dir / "test.inv", dir / "test.dat"};
  const char* ids[] = {"GM000010147", "GM000010200", "SZ000006717"};
  std::string inv, dat;
  for (int k = 0; k < 3; ++k) {
    char line[128];
    // Fixed columns: the id in 1-11, latitude in 13-20, longitude in 22-30, elevation in 32-37 and
    // the name from 39. The bad-input cases overwrite text by these offsets, so a change of the
    // format here has to be carried over to them. The second name has 31 characters, one more than
    // its field pads to, and tests that long names are cut.
    std::snprintf(line, sizeof line, "%-11s %8.4f %9.4f %6.1f %-30s", ids[k], 53.633 + k,
                  9.9883 + k, 11.0 + 100 * k,
                  k == 0   ? "HAMBURG-FUHLSBUETTEL"
                  : k == 1 ? "A VERY LONG STATION NAME INDEED"
                           : "SAENTIS");
    inv += line;
    inv += "\n";
  }
  for (int k = 0; k < 2; ++k) {
    for (int year = 1951; year <= 2020; ++year) {
      // Id, year and element take 11 + 4 + 4 = 19 columns, so the first monthly value starts in
      // column 20. Each month then adds 8 columns: five for the value and three for the flags, of
      // which the middle one is the quality flag.
      std::string line = std::string(ids[k]) + std::to_string(year) + "TAVG";
      for (int m = 1; m <= 12; ++m) {
        int v = hundredths(k, year, m);
        char qc = ' ';
        if (k == 1 && m == 7 && year == 1990) v = -9999;
        // The value itself stays plausible, so only the flag can make this month missing.
        if (k == 1 && m == 7 && year == 2000) qc = 'O';
        char field[16];
        std::snprintf(field, sizeof field, "%5d %c ", v, qc);
        line += field;
      }
      dat += line + "\n";
    }
  }
  write_file(g.inv, inv);
  write_file(g.dat, dat);
  return g;
}

TEST(ImportGhcnm, EveryValueReadsBackAndTheOutlookIsThere) {
  ScratchDir d;
  const Ghcn g = write_ghcn(d.path());
  const fs::path out = d.path() / "ghcn";
  const Imported r = import({"ghcnm", "--inv", g.inv.string(), g.dat.string(), "-o", out.string(),
                             "--month", "7", "--forecast-from", "1962"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  expect_clean(out);
  // Letters in the ids: the stations are numbered, stations.csv says how.
  const auto table = lines_of(testing::table(out / "stations.csv"));
  // ASSERT, since the next lines index into the table: the header and the two stations that have
  // data.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].substr(0, 15), "GM000010147,1,H");
  EXPECT_NE(table[2].find("GM000010200,2,A VERY LONG STATIO,"), std::string::npos) << table[2];
  // The name is cut to 18 characters, and the path of the data file is written with a backslash.
  EXPECT_NE(table[2].find(",DATA\\002.DAT,"), std::string::npos) << table[2];

  // The data files as the program reads them: every month of every year.
  for (int k = 0; k < 2; ++k) {
    const auto values = read_data_file(out / "DATA" / (k == 0 ? "001.DAT" : "002.DAT"));
    // 1951 to 2020 is 70 years; a lost or doubled year would change the count.
    ASSERT_EQ(values.size(), 70u);
    for (const auto& [year, months] : values)
      for (int m = 1; m <= 12; ++m) {
        const bool missing = k == 1 && m == 7 && (year == 1990 || year == 2000);
        // The expected number takes the same way as the file's: two decimals as text, then to
        // float. Exact equality is possible only so, because a double such as 15.28 is not equal
        // to the nearest float. Both kinds of missing month, coded and flagged, must come back as
        // 999999.9.
        const float want = std::strtof(
            missing ? "999999.9" : text_of(hundredths(k, year, m) / 100.0, 2).c_str(), nullptr);
        EXPECT_EQ(months[static_cast<std::size_t>(m - 1)], want) << k << ' ' << year << ' ' << m;
      }
  }
  // The run, read back through the result reader: observed values in the
  // source's hundredths, the missing months empty, and the outlook for 2021.
  const Forecasts f = run_wolb2(out, "T0700000.FST");
  const auto observed = f.observed();
  int compared = 0;
  for (const auto& [key, text] : observed) {
    const auto& [station, year] = key;
    // 2021 is only forecast and has no observation; it is counted separately below.
    if (year > 2020) continue;
    // The stations were numbered from 1 in the order of the input, while the generator counts from
    // 0.
    const int k = std::stoi(station) - 1;
    const bool missing = k == 1 && (year == 1990 || year == 2000);
    EXPECT_EQ(text, missing ? "" : text_of(hundredths(k, year, 7) / 100.0, 2))
        << station << ' ' << year;
    ++compared;
  }
  // Two stations with the 59 years 1962 to 2020 make 118. Without this count the loop would also
  // pass on an output with no rows.
  EXPECT_EQ(compared, 2 * (2020 - 1962 + 1));
  int outlook = 0;
  for (const auto& row : f.rows)
    if (row.year == "2021") {
      ++outlook;
      EXPECT_FALSE(row.forecast.empty());
      EXPECT_TRUE(row.observed.empty());
    }
  // One row for each of the two stations.
  EXPECT_EQ(outlook, 2);
}

// ---------------------------------------------------------------------------
// ECA&D

// A day's value in 0.1 units, or nothing for a missing or suspect day.
struct Day {
  int value;
  int quality;  // 0 valid, 1 suspect, 9 missing
};

// Length of a month by the Gregorian rule. 2000 lies in the test years and is divisible by 400, so
// its February has 29 days although 2000 is divisible by 100.
int days_in(int year, int month) {
  static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : DAYS[month - 1];
}

// The days of July of the test years: what is missing decides the month.
// 1971: 10 days missing, none 5 in a row (a value); 1972: 11 missing (none);
// 1973: 5 in a row (none); 1974: 4 in a row and 3 suspect (a value);
// 1975: the last day absent from the file (a value).
Day july_day(int year, int day) {
  // Between 150 and 239, that is 15.0 to 23.9. For 1 July 1971: (13797 + 13) % 90 = 40, which
  // gives 190. A missing day is written in three ways below: a normal value with quality 9, -9999
  // with quality 0, and -9999 with quality 9. Each must be recognised by itself.
  const int v = 150 + (year * 7 + day * 13) % 90;
  // Days 3, 6, 9 and so on to 30: exactly the ten missing days a mean may have, and no two of them
  // adjacent.
  if (year == 1971 && day % 3 == 0 && day <= 30) return {v, 9};
  // The eleven days follow each other, so both the limit on the total and the limit on a run are
  // exceeded.
  if (year == 1972 && day <= 11) return {-9999, 0};
  if (year == 1973 && day >= 10 && day <= 14) return {v, 9};
  if (year == 1974 && day >= 20 && day <= 23) return {-9999, 9};
  // With the four days above, seven are lost and 24 remain. The suspect days are not adjacent to
  // each other or to the run of four, so the longest run stays at 4.
  if (year == 1974 && (day == 2 || day == 4 || day == 6)) return {v, 1};
  return {v, 0};
}

void write_ecad(const fs::path& dir, const std::string& element) {
  write_file(dir / "stations.txt",
             "EUROPEAN CLIMATE ASSESSMENT & DATASET (ECA&D)\n"
             "This is the blended stations file\n\n"
             "STAID,STANAME                                 ,CN,      LAT,       LON,HGHT\n"
             "   11,BIRKENAU                                ,DE,+49:30:00,+008:42:36, 110\n"
             "   12,ZUGSPITZE                               ,DE,+47:25:16,+010:59:08,2964\n");
  for (int staid : {11, 12}) {
    std::string text =
        "EUROPEAN CLIMATE ASSESSMENT & DATASET (ECA&D)\nFILE FORMAT (MISSING VALUE CODE IS "
        "-9999):\n\n";
    text += "STAID, SOUID,    DATE,   " + element + ", Q_" + element + "\n";
    for (int year = 1961; year <= 2000; ++year)
      for (int m = 1; m <= 12; ++m)
        for (int day = 1; day <= days_in(year, m); ++day) {
          // This day has no line at all, instead of a line with a missing code, and must still
          // count as missing.
          if (year == 1975 && m == 7 && day == 31) continue;
          // Outside July every day is present and valid, so gaps occur only in the month that is
          // imported.
          Day x = m == 7 ? july_day(year, day) : Day{100 + m * 10 + day, 0};
          // Takes the mountain station partly below zero, to cover negative means. The code -9999
          // must not be shifted, or it would no longer be recognised as missing. Precipitation is
          // left alone, as it cannot be negative.
          if (staid == 12 && element == "TG" && x.value != -9999) x.value -= 200;
          char line[64];
          std::snprintf(line, sizeof line, "%6d,%6d,%04d%02d%02d,%5d,%5d\n", staid, 900 + staid,
                        year, m, day, x.value, x.quality);
          text += line;
        }
    // Four zeros and the two-digit id give the six digits of the file name, as in
    // TG_STAID000011.txt.
    write_file(dir / (element + "_STAID0000" + std::to_string(staid) + ".txt"), text);
  }
}

// The month's value as the rules make it, in the units of the element.
std::optional<double> july_value(int staid, int year, bool total) {
  // Works the expected value out independently of the importer, from the same july_day that
  // write_ecad used. `run` counts the missing days in a row and goes back to 0 on a present day;
  // `longest` keeps its maximum.
  long long sum = 0;
  int valid = 0, run = 0, longest = 0;
  for (int day = 1; day <= 31; ++day) {
    Day x = july_day(year, day);
    const bool present = !(year == 1975 && day == 31) && x.quality == 0 && x.value != -9999;
    // The same shift as in write_ecad; the two must be changed together.
    if (staid == 12 && !total && x.value != -9999) x.value -= 200;
    if (present) {
      sum += x.value;
      ++valid;
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  // A total with a gap would be too small, so one missing day is enough to give no value. The sum
  // is in tenths, hence the division by 10.
  if (total) return valid == 31 ? std::optional<double>(sum / 10.0) : std::nullopt;
  // A mean allows up to 10 missing days, but no 5 of them in a row.
  if (31 - valid > 10 || longest >= 5) return std::nullopt;
  // The sum is in tenths, so ten times the sum over the days is the mean in hundredths, which is
  // rounded before the last division. With 21 valid days adding up to 4000: 40000 / 21 = 1904.76,
  // rounded to 1905, gives 19.05.
  return std::llround(sum * 10.0 / valid) / 100.0;
}

TEST(ImportEcad, MonthsFromDaysByTheCompletenessRules) {
  for (const std::string element : {"TG", "RR"}) {
    SCOPED_TRACE(element);
    ScratchDir d;
    write_ecad(d.path(), element);
    const fs::path out = d.path() / "ecad";
    const Imported r =
        import({"ecad", "--stations", (d.path() / "stations.txt").string(),
                (d.path() / (element + "_STAID000011.txt")).string(),
                (d.path() / (element + "_STAID000012.txt")).string(), "-o", out.string(), "--month",
                "7", "--forecast-from", "1970", "--trend", "0"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    expect_clean(out);
    const bool total = element == "RR";
    // The header: STAID as the number, degrees from degrees:minutes:seconds.
    const auto header = lines_of(read_file(out / "WOLB/STATIONS.HDR"));
    // 49:30:00 becomes 49.5, and 8:42:36 is 8 + 42/60 + 36/3600 = 8.71, printed as 8.7.
    EXPECT_EQ(header.at(0),
              "      11     1961     2000     49.5      8.7   110.BIRKENAU          ");
    EXPECT_EQ(header.at(1).substr(0, 8), "      12");
    // The element decides the variable: 1 for the mean temperature, 2 for the precipitation total.
    EXPECT_NE(read_file(out / "WOLB/WOLB.NL").find(total ? "IVAR   2" : "IVAR   1"),
              std::string::npos);

    const Forecasts f = run_wolb2(out, total ? "R0700000.FST" : "T0700000.FST");
    const auto observed = f.observed();
    int compared = 0;
    for (int staid : {11, 12})
      for (int year = 1970; year <= 2000; ++year) {
        const auto want = july_value(staid, year, total);
        // A missing year after a missing origin shows nowhere.
        const auto got = observed.find({std::to_string(staid), year});
        // A year with no entry and a year with empty text both count as missing here, but a year
        // with an expected value must be present with exactly that text.
        EXPECT_EQ(got == observed.end() ? "" : got->second, want ? text_of(*want, 2) : "")
            << staid << ' ' << year;
        compared += got == observed.end() ? 0 : 1;
      }
    // There are 2 * 31 = 62 station-years. For totals the five years 1971 to 1975 have no value,
    // which leaves 2 * 26 = 52 that must appear, so the limit holds for both elements and still
    // catches an empty result.
    EXPECT_GE(compared, 50);
    // 1971, 1974 and 1975 are values of a mean, 1972 and 1973 not; a total
    // needs every day.
    EXPECT_EQ(july_value(11, 1971, total).has_value(), !total);
    EXPECT_FALSE(july_value(11, 1972, total).has_value());
    EXPECT_FALSE(july_value(11, 1973, total).has_value());
    EXPECT_EQ(july_value(11, 1974, total).has_value(), !total);
    EXPECT_EQ(july_value(11, 1975, total).has_value(), !total);
    EXPECT_TRUE(july_value(11, 1976, total).has_value());
  }
}

// ---------------------------------------------------------------------------
// CSV

struct Csv {
  fs::path stations, values;
};

double csv_value(int k, int year, int month) {
  // For k = 0 in July 1981: 12 + 0 + 174 / 100 - 1 = 12.74. The term with k gives neighbouring
  // stations different values, and even with 352 stations the result stays between 5 and 22, well
  // inside the limits for a temperature.
  return (month + 5) + 0.01 * k + ((year * 37 + month * 11 + k * 5) % 200) / 100.0 - 1.0;
}

// `n` stations 1981-2020; station 1's July of 1995 is empty.
Csv write_csv(const fs::path& dir, int n, const std::string& first_id = "101") {
  Csv c{dir / "stations.csv", dir / "values.csv"};
  std::string st = "station,name,latitude,longitude,elevation\r\n",
              va = "station,year,month,value\r\n";
  for (int k = 0; k < n; ++k) {
    // Only the first id can be chosen; the others are 102, 103 and so on. One id with letters
    // among numbers is thus enough to test the numbering.
    const std::string id = k == 0 ? first_id : std::to_string(101 + k);
    // The name contains a comma and doubled quotes inside a quoted field, so a reader that merely
    // splits at commas would misplace the coordinates.
    st += id + ",\"Station " + std::to_string(k) + ", \"\"quoted\"\"\"," +
          text_of(45 + k * 0.01, 3) + "," + text_of(7.5, 3) + ",400\r\n";
    for (int year = 1981; year <= 2020; ++year)
      for (int m = 1; m <= 12; ++m)
        va += id + "," + std::to_string(year) + "," + std::to_string(m) + "," +
              (k == 0 && year == 1995 && m == 7 ? "" : text_of(csv_value(k, year, m), 2)) + "\r\n";
  }
  write_file(c.stations, st);
  write_file(c.values, va);
  return c;
}

TEST(ImportCsv, EveryValueReadsBackAndIdsAreNumbersOrNumbered) {
  for (const std::string first_id : {"101", "ZRH"}) {
    SCOPED_TRACE(first_id);
    ScratchDir d;
    const Csv c = write_csv(d.path(), 3, first_id);
    const fs::path out = d.path() / "csv";
    const Imported r =
        import({"csv", "--stations", c.stations.string(), c.values.string(), "-o", out.string(),
                "--month", "7", "--variable", "1", "--forecast-from", "1992"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    expect_clean(out);
    const std::string number = first_id == "101" ? "101" : "1";
    EXPECT_EQ(lines_of(read_file(out / "WOLB/STATIONS.HDR")).at(0),
              std::string(8 - number.size(), ' ') + number +
                  "     1981     2020     45.0      7.5   400.Station 0, \"quoted");
    const Forecasts f = run_wolb2(out, "T0700000.FST");
    const auto observed = f.observed();
    for (int k = 0; k < 3; ++k) {
      // When one id is not a number, all stations are numbered from 1: 102 and 103 then become 2
      // and 3, and do not keep their own numbers.
      const std::string station =
          first_id == "101" ? std::to_string(101 + k) : std::to_string(k + 1);
      // at() throws when a year is absent, so the empty July of 1995 must have an entry with empty
      // text, not just be left out.
      for (int year = 1992; year <= 2020; ++year)
        EXPECT_EQ(observed.at({station, year}),
                  k == 0 && year == 1995 ? "" : text_of(csv_value(k, year, 7), 2))
            << station << ' ' << year;
    }
  }
}

// The id would lead from out/DATA up to the scratch folder if it were used as a file name, and a
// file made there would show in the first listing. The name carries a slash, a backslash and a
// carriage return.
TEST(ImportCsv, IdsAndNamesAreDataNotPaths) {
  ScratchDir d;
  write_file(d.path() / "stations.csv",
             "station,name,latitude,longitude,elevation\n../../escape,\"a/b\\c\rd\",1,2,3\n");
  std::string values = "station,year,month,value\n";
  for (int y = 1961; y <= 2000; ++y)
    values += "../../escape," + std::to_string(y) + ",7," + text_of(15 + (y % 7) * 0.3, 1) + "\n";
  write_file(d.path() / "values.csv", values);
  const Imported r = import({"csv", "--stations", (d.path() / "stations.csv").string(),
                             (d.path() / "values.csv").string(), "-o", (d.path() / "out").string(),
                             "--month", "7", "--variable", "1", "--trend", "0", "--freq", "1/11"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_only(d.path(), {"stations.csv", "values.csv", "out"});
  expect_only(d.path() / "out", {"WOLB", "DATA", "stations.csv"});
  expect_only(d.path() / "out/DATA", {"001.DAT"});
  // The name begins after 51 characters of numbers and fills 18. The slashes are kept, the
  // carriage return becomes a space, and 7 characters are padded with 11 blanks.
  EXPECT_EQ(lines_of(read_file(d.path() / "out/WOLB/STATIONS.HDR")).at(0).substr(51),
            "a/b\\c d" + std::string(11, ' '));
}

// An option given twice: the last month and lead count; the frequencies,
// sub-periods and stations of every --freq, --period and --select are
// taken together, in order.
TEST(ImportCsv, RepeatedOptions) {
  ScratchDir d;
  const Csv c = write_csv(d.path(), 3);
  const fs::path out = d.path() / "out";
  const Imported r = import({"csv",
                             "--stations",
                             c.stations.string(),
                             c.values.string(),
                             "-o",
                             out.string(),
                             "--month",
                             "6",
                             "--variable",
                             "1",
                             "--month",
                             "7",
                             "--freq",
                             "1/22",
                             "--period",
                             "1981-1990",
                             "--select",
                             "101",
                             "--freq",
                             "1/11,1/65",
                             "--period",
                             "1991-2000",
                             "--select",
                             "103",
                             "--lead",
                             "3",
                             "--lead",
                             "2",
                             "--trend",
                             "0"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const std::string control = read_file(out / "WOLB/WOLB.NL");
  // The three frequencies are searched for as one string, so their order is tested too: 1/22 =
  // .04545, 1/11 = .09091, 1/65 = .01538, in the order given and not sorted. The line ends in the
  // strings keep "MONTH  7" or "NSTA   2" from matching the start of a longer number.
  for (const char* line : {"MONTH  7\r\n", "NYWOLB 2\r\n", "NSTATS 2\r\n", "NFREQ  3\r\n",
                           "FREQ   .04545\r\nFREQ   .09091\r\nFREQ   .01538\r\n", "NSTA   2\r\n"})
    EXPECT_NE(control.find(line), std::string::npos) << line << " in\n" << control;
  expect_clean(out);
}

// ---------------------------------------------------------------------------
// Several runs

TEST(ImportRuns, MoreThan350StationsGiveRunFoldersThatGnuParallelRuns) {
  ScratchDir d;
  // Two more than one run takes, so the second folder holds just two stations.
  const Csv c = write_csv(d.path(), 352);
  const fs::path out = d.path() / "big";
  const Imported r =
      import({"csv", "--stations", c.stations.string(), c.values.string(), "-o", out.string(),
              "--month", "7", "--variable", "1", "--forecast-from", "2012", "--trend", "0"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto runs = lines_of(read_file(out / "runs.txt"));
  ASSERT_EQ(runs.size(), 2u);
  // The paths are absolute, so the list can be used from any working directory.
  EXPECT_EQ(runs[0], (fs::absolute(out) / "g01").string());
  EXPECT_EQ(runs[1], (fs::absolute(out) / "g02").string());
  EXPECT_NE(read_file(out / "g01/WOLB/WOLB.NL").find("NSTA   350"), std::string::npos);
  EXPECT_NE(read_file(out / "g02/WOLB/WOLB.NL").find("NSTA   2"), std::string::npos);
  expect_clean(out);

  // As the README says: parallel wolb2 -C {} :::: DIR/runs.txt
  const std::string command = "cd '" + d.path().string() +
                              "' && PATH='" WOLB2_BIN_DIR "':\"$PATH\" " +
                              "parallel wolb2 -C {} :::: big/runs.txt >parallel.out 2>parallel.err";
  // Runs the built program in separate processes, unlike run_wolb2. std::system returns a wait
  // status, so the exit code may only be taken out after WIFEXITED has confirmed a normal exit.
  // GNU parallel exits with 0 only when every job succeeded.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  ASSERT_EQ(WEXITSTATUS(status), 0)
      << read_file(d.path() / "parallel.err")
      << "\n(GNU parallel comes with scripts/deps, Debian package parallel)";
  for (const char* run : {"g01", "g02"}) {
    std::ifstream in(out / run / "T0700000.FST", std::ios::binary);
    Forecasts f;
    ASSERT_FALSE(read_output_file(in, f)) << run;
    // Nine rows for each station: the origins 2012 to 2020, which forecast 2013 to 2021.
    EXPECT_EQ(f.rows.size(), (std::string(run) == "g01" ? 350u : 2u) * 9) << run;
  }
}

TEST(ImportRuns, MonthAllGivesOneRunFolderPerMonth) {
  ScratchDir d;
  const Csv c = write_csv(d.path(), 2);
  const fs::path out = d.path() / "months";
  const Imported r =
      import({"csv", "--stations", c.stations.string(), c.values.string(), "-o", out.string(),
              "--month", "all", "--variable", "1", "--trend", "3", "--forecast-from", "1995"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const auto runs = lines_of(read_file(out / "runs.txt"));
  ASSERT_EQ(runs.size(), 12u);
  // The folders are in calendar order, so index 6 is July.
  EXPECT_EQ(fs::path(runs[6]).filename(), "m07");
  EXPECT_NE(read_file(out / "m11/WOLB/WOLB.NL").find("MONTH  11"), std::string::npos);
  // The same data file in every month's folder.
  EXPECT_EQ(read_file(out / "m01/DATA/001.DAT"), read_file(out / "m12/DATA/001.DAT"));
  // The header and one line for each station in each month: 1 + 24 = 25.
  EXPECT_EQ(lines_of(testing::table(out / "stations.csv")).size(), 1u + 12 * 2);
  expect_clean(out);
}

// ---------------------------------------------------------------------------
// Bad input and bad command lines

struct BadCase {
  // One faulty input or command line. `setup` writes the files the case needs into the scratch
  // folder; `says` need only be a part of the error text. Status 1 stands for faulty data, 2 for a
  // command that cannot be carried out as given.
  const char* name;
  std::function<std::vector<std::string>(const fs::path&)> setup;  // returns the arguments
  int status;
  const char* says;
};

// Found by GoogleTest through its name and argument type; a failure then shows the name of the
// case instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Only builds the arguments and writes no files. Some cases change the list by position: --month
// and its value are at 6 and 7, --variable and its value at 8 and 9, so keep the order.
std::vector<std::string> csv_args(const fs::path& d) {
  return {"csv",
          "--stations",
          (d / "stations.csv").string(),
          (d / "values.csv").string(),
          "-o",
          (d / "out").string(),
          "--month",
          "7",
          "--variable",
          "1"};
}

// The small CSV input with one line of values.csv replaced.
std::function<std::vector<std::string>(const fs::path&)> csv_with(int line, std::string text) {
  // `line` counts from 1 with the header included, the way the error messages count. The captures
  // are copies because the function runs long after csv_with has returned.
  return [line, text](const fs::path& d) {
    write_csv(d, 1);
    auto lines = lines_of(read_file(d / "values.csv"));
    lines[static_cast<std::size_t>(line - 1)] = text;
    write_file(d / "values.csv", testing::join(lines));
    return csv_args(d);
  };
}

std::function<std::vector<std::string>(const fs::path&)> ghcn_with(
    int line, std::function<void(std::string&)> edit, bool inventory = false) {
  // The edit works on the existing line, so a case can replace some columns and leave the others
  // where they are. `line` counts from 1 in the file chosen by `inventory`.
  return [=](const fs::path& d) {
    const Ghcn g = write_ghcn(d);
    const fs::path p = inventory ? g.inv : g.dat;
    auto lines = lines_of(read_file(p));
    edit(lines[static_cast<std::size_t>(line - 1)]);
    write_file(p, testing::join(lines));
    return std::vector<std::string>{"ghcnm",        "--inv", g.inv.string(),
                                    g.dat.string(), "-o",    (d / "out").string(),
                                    "--month",      "7"};
  };
}

std::function<std::vector<std::string>(const fs::path&)> ecad_with(int line, std::string text,
                                                                   bool stations = false) {
  return [=](const fs::path& d) {
    // All cases use the temperature files, and only the first station's daily file is ever
    // altered.
    write_ecad(d, "TG");
    const fs::path p = stations ? d / "stations.txt" : d / "TG_STAID000011.txt";
    auto lines = lines_of(read_file(p));
    lines[static_cast<std::size_t>(line - 1)] = text;
    write_file(p, testing::join(lines));
    return std::vector<std::string>{"ecad",     "--stations", (d / "stations.txt").string(),
                                    p.string(), "-o",         (d / "out").string(),
                                    "--month",  "7"};
  };
}

const BadCase BAD[] = {
    {"csv value not a number", csv_with(5, "101,1981,4,12;5"), 1,
     "values.csv:5: the value \"12;5\" is not a decimal number"},
    {"csv value in kelvin", csv_with(8, "101,1981,7,291.2"), 1,
     "values.csv:8: the July value 291.2 of station 101 (1981) is at or above 99.0"},
    {"csv missing code", csv_with(20, "101,1982,7,-99.9"), 1,
     "values.csv:20: the July value -99.9 of station 101 looks like a missing code"},
    {"csv month 13", csv_with(3, "101,1981,13,1.0"), 1,
     "values.csv:3: the month \"13\" is not 1 to 12"},
    {"csv twice the same month", csv_with(3, "101,1981,1,1.0"), 1,
     "values.csv:3: a second value for station \"101\""},
    {"csv unknown station", csv_with(3, "999,1981,2,1.0"), 1,
     "values.csv:3: the station \"999\" is not in stations.csv"},
    {"csv stray quote", csv_with(4, "101,1981,3,1\"0"), 1,
     "values.csv:4: a quote inside a field that is not quoted"},
    {"csv header without value", csv_with(1, "station,year,month,valu"), 1,
     "values.csv:1: the header row has no column \"value\""},
    {"ghcnm short line", ghcn_with(3, [](std::string& l) { l.resize(60); }), 1,
     "test.dat:3: the line ends in column 60"},
    {"ghcnm year", ghcn_with(2, [](std::string& l) { l.replace(11, 4, "19x2"); }), 1,
     "test.dat:2: YEAR (columns 12-15) \"19x2\" is not a year"},
    {"ghcnm value", ghcn_with(2, [](std::string& l) { l.replace(19, 5, "  1.5"); }), 1,
     "test.dat:2: VALUE1 (columns 20-24) \"  1.5\" is not a whole number"},
    {"ghcnm element", ghcn_with(5, [](std::string& l) { l.replace(15, 4, "TMAX"); }), 1,
     "test.dat:5: the ELEMENT \"TMAX\" differs"},
    {"ghcnm not in the inventory",
     ghcn_with(
         1, [](std::string& l) { l.replace(0, 11, "XX000000000"); }, true),
     1, "test.dat:1: the station \"GM000010147\" is not in the inventory"},
    {"ghcnm bad latitude",
     ghcn_with(
         2, [](std::string& l) { l.replace(12, 8, "  north "); }, true),
     1, "test.inv:2: LATITUDE (columns 13-20)"},
    {"ghcnm years going back", ghcn_with(3, [](std::string& l) { l.replace(11, 4, "1951"); }), 1,
     "test.dat:3: the year 1951 of \"GM000010147\" does not come after 1952"},
    {"ecad bad date", ecad_with(8, "    11,   911,19610231,  100,    0"), 1,
     "TG_STAID000011.txt:8: DATE \"19610231\" is not a date"},
    {"ecad bad quality", ecad_with(8, "    11,   911,19610104,  100,    5"), 1,
     "TG_STAID000011.txt:8: the quality code \"5\""},
    {"ecad date twice", ecad_with(8, "    11,   911,19610101,  100,    0"), 1,
     "TG_STAID000011.txt:8: the date 19610101 appears twice"},
    {"ecad no column line", ecad_with(4, "STATION, SOUID, DATE, TG, Q_TG"), 1,
     "TG_STAID000011.txt: no line begins with STAID"},
    {"ecad station unknown", ecad_with(5, "    13,   911,19610101,  100,    0"), 1,
     "TG_STAID000011.txt:5: the station 13 is not in the stations file"},
    {"ecad bad degrees", ecad_with(5, "   11,BIRKENAU,DE,+49:70:00,+008:42:36, 110", true), 1,
     "stations.txt:5: LAT \"+49:70:00\""},
    {"folder exists",
     [](const fs::path& d) {
       write_csv(d, 1);
       // Even an empty folder is refused. It exists before the import, so the test also requires
       // that it is still there afterwards.
       fs::create_directory(d / "out");
       return csv_args(d);
     },
     2, "exists already"},
    {"no month",
     [](const fs::path& d) {
       auto a = csv_args(d);
       // Takes out --month and its value. No input files are written, so the missing option has to
       // be reported without them.
       a.erase(a.begin() + 6, a.begin() + 8);
       return a;
     },
     2, "give the month"},
    {"csv without a variable",
     [](const fs::path& d) {
       auto a = csv_args(d);
       // Keeps everything up to the month and drops --variable with its value.
       a.resize(8);
       return a;
     },
     2, "csv needs --variable"},
    {"frequency 0.5",
     [](const fs::path& d) {
       auto a = csv_args(d);
       // The upper limit itself is not allowed.
       a.insert(a.end(), {"--freq", "0.5"});
       return a;
     },
     2, "between 0 and 0.5"},
    {"lead above 5 with the five-year mean",
     [](const fs::path& d) {
       auto a = csv_args(d);
       // No --trend is given, so the message also shows that 1 is the default.
       a.insert(a.end(), {"--lead", "6"});
       return a;
     },
     2, "--lead 6 with --trend 1"},
    {"unknown station selected",
     [](const fs::path& d) {
       // This case needs real input, as the ids are known only after the stations have been read.
       // 101 exists, so the message must name just 202.
       write_csv(d, 1);
       auto a = csv_args(d);
       a.insert(a.end(), {"--select", "101,202"});
       return a;
     },
     2, "--select 202: the input has no station of that id"},
    {"unknown format",
     [](const fs::path&) {
       return std::vector<std::string>{"excel", "-o", "x"};
     },
     2, "unknown format excel"},
};

class ImportBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ImportBad, SaysWhereAndLeavesNothing) {
  const BadCase& c = GetParam();
  ScratchDir d;
  // The setup must come before the listing, so that the input files count as present. After the
  // failed import the folder must hold exactly the same names.
  const auto args = c.setup(d.path());
  std::set<std::string> before;
  for (const auto& e : fs::directory_iterator(d.path()))
    before.insert(e.path().filename().string());
  const Imported r = import(args);
  EXPECT_EQ(r.status, c.status) << r.err << r.out;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  expect_only(d.path(), before);
}

// The case names contain spaces, which GoogleTest does not allow in the name of a test, so
// test_name turns them into valid ones.
INSTANTIATE_TEST_SUITE_P(Cases, ImportBad, ::testing::ValuesIn(BAD),
                         [](const auto& info) { return testing::test_name(info.param.name); });

// Standard output that cannot be written: status 3 and one line, after the
// folder is in place.
TEST(ImportCsv, AConsoleThatCannotBeWrittenIsAFailure) {
  ScratchDir d;
  write_csv(d.path(), 2);
  testing::RefusingOutput out;
  std::ostringstream err;
  // Calls import_command directly because import() supplies streams that accept everything. The
  // whole error text is compared, so a second message would fail the test.
  EXPECT_EQ(import_command(csv_args(d.path()), out, err), 3);
  EXPECT_EQ(err.str(), "wolb2-import: cannot write to standard output\n");
  EXPECT_TRUE(fs::exists(d.path() / "out" / "WOLB" / "WOLB.NL"));
}

TEST(ImportStations, ASpanOverTheSeriesAreaDropsTheEarliestYearsAndSaysSo) {
  ScratchDir d;
  std::string values = "station,year,month,value\n";
  // 250 years of data, more than the 200 the series may span. The forecast for 2021 counts as part
  // of the span, so the first year kept is 2021 - 200 + 1 = 1822, and the 51 years 1771 to 1821
  // fall away.
  for (int y = 1771; y <= 2020; ++y)
    values += "7," + std::to_string(y) + ",7," + text_of(15 + (y % 9) * 0.25, 2) + "\n";
  write_file(d.path() / "values.csv", values);
  write_file(d.path() / "stations.csv",
             "station,name,latitude,longitude,elevation\n7,LONG,48.1,11.6,520\n");
  const Imported r = import(csv_args(d.path()));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(
      r.out.find("series from 1822 (the span cut to 200 years: the years 1771-1821 are left out)"),
      std::string::npos)
      << r.out;
  const std::string control = read_file(d.path() / "out/WOLB/WOLB.NL");
  EXPECT_NE(control.find("NFIRST 1822\r\n"), std::string::npos) << control;
  EXPECT_NE(control.find("ILAST  2021\r\n"), std::string::npos) << control;
  // The data file keeps every year; the header says so.
  EXPECT_EQ(lines_of(read_file(d.path() / "out/WOLB/STATIONS.HDR")).at(0).substr(0, 26),
            "       7     1771     2020");
}

TEST(ImportStations, ThoseTheRunCannotForecastAreLeftOutAndSaidSo) {
  ScratchDir d;
  // Station 102 ends in 1999, before the first origin 2005; 103 has only
  // the years 2002-2020.
  write_csv(d.path(), 3);
  std::string kept = "station,year,month,value\r\n";
  for (const std::string& l : lines_of(read_file(d.path() / "values.csv"))) {
    // The header is already in `kept`, and its text would make stoi below throw.
    if (l.rfind("station", 0) == 0) continue;
    // The ids have three digits, so the year begins after the comma, at offset 4.
    const int year = std::stoi(l.substr(4, 4));
    if (l.rfind("102,", 0) == 0 && year > 1999) continue;
    if (l.rfind("103,", 0) == 0 && year < 2002) continue;
    kept += l + "\r\n";
  }
  write_file(d.path() / "values.csv", kept);
  auto args = csv_args(d.path());
  args.insert(args.end(), {"--forecast-from", "2005"});
  const Imported r = import(args);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("left out 1 station, such as: the station's data end in 1999"),
            std::string::npos)
      << r.out;
  // From 2002 up to and including 2005 station 103 has four years, too few for a forecast from
  // that origin.
  EXPECT_NE(
      r.out.find(
          "left out 1 station, such as: up to the first present origin 2005 the station has 4"),
      std::string::npos)
      << r.out;
  const std::string table = testing::table(d.path() / "out/stations.csv");
  // Stations left out still have a row in stations.csv, with the reason in the last column, so
  // none disappears unnoticed.
  EXPECT_NE(table.find("102,102,"), std::string::npos);
  EXPECT_NE(table.find(",7,,,\"left out: the station's data end in 1999"), std::string::npos)
      << table;
  // Only station 101 remains in the run.
  EXPECT_EQ(lines_of(read_file(d.path() / "out/WOLB/STATIONS.HDR")).size(), 1u);
}

}  // namespace
}  // namespace wolb2::tools
