// The limits and checks of the control file: each ends the run with its error
// line right where it is found, before any other file is touched.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_fixture.h"

namespace wolb2::testing {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::pair<std::string, std::string>>;

// A control file that passes every check, as label and value pairs.
const Lines BASE = {
    {"IVAR", "1"},       {"MONTH", "3"},      {"IFIRST", "1981"},  {"ILAST", "1984"},
    {"NYWOLB", "2"},     {"NFIRST", "1961"},  {"NLAST", "1990"},   {"NSTATS", "0"},
    {"I343", "0"},       {"NTREND", "0"},     {"EXPON", "1."},     {"EXPTRD", "1."},
    {"FACTOR", "1."},    {"NFREQ", "1"},      {"FREQ", ".1"},      {"NSTA", "1"},
    {"FILE", "ST1.DAT"}, {"FILHDR", "S.HDR"}, {"FILTIM", "T.DAT"}, {"MODEL", "HARM1"},
};

// BASE with some values replaced; an empty value drops the record.
std::string control(const Lines& changes) {
  std::string text;
  for (auto [label, value] : BASE) {
    bool keep = true;
    for (const auto& [l, v] : changes)
      if (l == label) {
        value = v;
        keep = !v.empty();
      }
    if (keep) text += (label + "       ").substr(0, 7) + value + "\r\n";
  }
  return text;
}

struct Case {
  const char* what;
  Lines changes;
  std::string tail;  // the end of the console output
};

TEST(ControlFile, LimitsAndChecksStopTheRun) {
  const std::string model = "\r\nMODEL=HARM1   ";
  const Case cases[] = {
      {"more than five sub-periods",
       {{"NSTATS", "6"}},
       "\r\nNSTATS=           6\r\n ***** ERROR *****  (WOLB): NSTATS > 5:          6\r\n"},
      {"more than thirty frequencies",
       {{"NFREQ", "31"}},
       "\r\nNFREQ=          31\r\n ***** ERROR *****  (WOLB): NFREQ > 30:         31\r\n"},
      {"more than 350 stations",
       {{"NSTA", "351"}},
       "\r\nNSTA=          351\r\n ***** ERROR *****  (WOLB): NSTA > 350:        351\r\n"},
      {"a channel below 2",
       {{"NSTA", "-12"}, {"FILE", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): LUNIN OR LUNOUT < 2:         13          1\r\n"},
      {"the channel check comes first",
       {{"NSTA", "-12"}, {"FILE", ""}, {"NFREQ", "0"}, {"FREQ", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): LUNIN OR LUNOUT < 2:         13          1\r\n"},
      {"no frequency",
       {{"NFREQ", "0"}, {"FREQ", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): NO MODELS SPECIFIED\r\n"},
      {"no frequency before no station",
       {{"NFREQ", "-1"}, {"FREQ", ""}, {"NSTA", "0"}, {"FILE", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): NO MODELS SPECIFIED\r\n"},
      {"no station",
       {{"NSTA", "0"}, {"FILE", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): NO STATIONS SPECIFIED\r\n"},
      {"the last count that passes the channel check",
       {{"NSTA", "-11"}, {"FILE", ""}},
       model + "\r\n ***** ERROR *****  (WOLB): NO STATIONS SPECIFIED\r\n"},
      {"no station before a bad predictor option",
       {{"NSTA", "0"}, {"FILE", ""}, {"NTREND", "2"}},
       model + "\r\n ***** ERROR *****  (WOLB): NO STATIONS SPECIFIED\r\n"},
      {"predictor option 2",
       {{"NTREND", "2"}},
       model + "\r\n ***** ERROR *****  (WOLB): NTREND NOT 0, 1 OR 3:          2\r\n"},
      {"predictor option -1",
       {{"NTREND", "-1"}},
       model + "\r\n ***** ERROR *****  (WOLB): NTREND NOT 0, 1 OR 3:         -1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch_dir("control");
    write_bytes(dir / "WOLB" / "WOLB.NL", control(c.changes));
    const Outcome o = run_in(dir);
    EXPECT_EQ(o.status, 1);
    ASSERT_GE(o.console.size(), c.tail.size());
    EXPECT_EQ(o.console.substr(o.console.size() - c.tail.size()), c.tail);
    // The error line also on the error stream, before the termination line.
    EXPECT_EQ(o.errors,
              c.tail.substr(c.tail.rfind("\r\n ***** ERROR")) + "Execution terminated : 0\r\n");
    // Nothing but the control file: no output file was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
  }
}

TEST(ControlFile, ListsAreTakenByTheirCountsAlone) {
  // Full tables: five sub-periods, thirty frequencies, 350 stations.
  const fs::path dir = scratch_dir("lists");
  std::string text = control({{"NSTATS", "5"}, {"NFREQ", "30"}, {"NSTA", "350"}});
  const auto insert_after = [&](const std::string& label, const std::string& lines) {
    const auto at = text.find(label);
    text.insert(text.find('\n', at + 1) + 1, lines);
  };
  std::string periods, freqs, names;
  for (int i = 1; i <= 5; ++i)
    periods +=
        "PERIOD " + std::to_string(1960 + i) + "    TO  " + std::to_string(1970 + i) + "\r\n";
  for (int i = 1; i < 30; ++i) freqs += "FREQ   ." + std::to_string(i) + "\r\n";
  for (int i = 1; i < 350; ++i) names += "FILE   S" + std::to_string(i) + ".DAT\r\n";
  insert_after("NSTATS", periods);
  insert_after("\nFREQ ", freqs);
  insert_after("\nFILE ", names);
  write_bytes(dir / "WOLB" / "WOLB.NL", text);
  const Outcome o = run_in(dir);
  // Every check passes; the run goes on to the header file, which is absent.
  EXPECT_EQ(o.status, 255);
  EXPECT_NE(o.console.find("\r\nI=          5KFIRST(I)=       1965KLAST(I)=       1975"),
            std::string::npos);
  EXPECT_NE(o.console.find("\r\nI=         30FREQ(I)=      0.28999999"), std::string::npos);
  EXPECT_NE(o.console.find("\r\nI=        350FILDAT(I)=S349.DAT    \r\nFILHDR=S.HDR"),
            std::string::npos);
  EXPECT_NE(o.console.find("\r\nOUTPUT FILENAME IS:  T0300000.FST"), std::string::npos);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace wolb2::testing
