// The example network end to end, as `make example` runs it: the program on
// a fresh copy of examples/network, then the tables, the verification and
// the plots of its output file.
#include "driver/driver.h"
#include "tests/tools/tools_test_util.h"
#include "tools/command.h"
#include "tools/extract.h"
#include "tools/verify.h"

namespace wolb2::tools {
namespace {

using testing::lines_of;
using testing::read_file;
using testing::ScratchDir;
using testing::table;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Example, RunExtractVerifyPlot) {
  ScratchDir d;
  const auto run = d.path() / "example";
  std::filesystem::copy(std::string(WOLB2_SOURCE_DIR) + "/examples/network", run,
                        std::filesystem::copy_options::recursive);
  ASSERT_FALSE(std::filesystem::exists(run / "T0700000.FST"));
  const Clock clock{[] { return DosDateTime{{2024, 5, 17}, {9, 30, 0, 0}}; }};
  std::ostringstream console, errors;
  ASSERT_EQ(WOLB2(run, clock, console, errors), 0) << errors.str();
  EXPECT_NE(errors.str().find("Execution terminated : DONE"), std::string::npos);
  // KURZDORF is skipped; the origins 1987 (OSTWALD, a year absent from its
  // file), 1975 (HOCHALP) and 1990 (MITTELBERG, invalid readings) are missing.
  EXPECT_EQ(count(console.str(), "LAST YEAR OF DATA ("), 1u);
  EXPECT_EQ(count(console.str(), " (REGRES): NO 1 YR FORECAST MADE FOR"), 3u);

  std::ostringstream out, err;
  ASSERT_EQ(extract_command(
                {(run / "T0700000.FST").string(), "-o", (d.path() / "results").string()}, out, err),
            EXIT_OK)
      << err.str();
  const auto stations = lines_of(table(d.path() / "results" / "stations.csv"));
  ASSERT_EQ(stations.size(), 9u);
  EXPECT_EQ(stations[5].substr(0, 25), "6680,KURZDORF,0,1931,1960");
  // 7 stations x 35 origins (1965-1999), less the 3 missing, x 3 years.
  const auto forecasts = lines_of(table(d.path() / "results" / "forecasts.csv"));
  EXPECT_EQ(forecasts.size(), 1u + (7 * 35 - 3) * 3);
  // OSTWALD (6640) has no 1987: its three forecasts of 1987 have no observation.
  int forecasts_of_1987 = 0;
  for (const std::string& row : forecasts) {
    if (row.rfind("6640,", 0) == 0 && row.find(",1987,") == 9) {
      ++forecasts_of_1987;
      EXPECT_EQ(row.back(), ',') << row;
    }
  }
  EXPECT_EQ(forecasts_of_1987, 3);

  VerifyOptions options;
  options.files = {run / "T0700000.FST"};
  options.dir = d.path() / "results";
  options.plots = true;
  ASSERT_EQ(verify(options, out, err), EXIT_OK) << err.str();
  const auto rows = lines_of(table(d.path() / "results" / "verification.csv"));
  ASSERT_EQ(rows.size(), 1u + 7 * 3 + 3);
  EXPECT_EQ(rows[22].substr(0, 12), "network,,,1,");
  // OSTWALD, HOCHALP and MITTELBERG end in 2000: 2001 and 2002 are their
  // outlook, from the last origin 1999.
  const auto outlook = lines_of(table(d.path() / "results" / "outlook.csv"));
  ASSERT_EQ(outlook.size(), 1u + 3 * 2);
  EXPECT_EQ(outlook[1].substr(0, 27), "6640,OSTWALD,1999,2001,2,20");
  // Every forecast with its class probabilities, the outlook's included.
  EXPECT_EQ(lines_of(table(d.path() / "results" / "probabilities.csv")).size(),
            1u + (7 * 35 - 3) * 3);
  for (const char* png : {"station-6610.png", "station-6670.png", "skill-by-lead.png",
                          "reliability-lead-1.png", "roc-lead-3.png"})
    EXPECT_EQ(read_file(d.path() / "results" / "plots" / png).substr(1, 3), "PNG") << png;
}

}  // namespace
}  // namespace wolb2::tools
