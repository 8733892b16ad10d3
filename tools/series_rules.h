// What a run would do with one station's series, found without running it:
// where the statistics or the forecast would stop the run, and what the
// run would silently not do. wolb2-check applies these rules to the files
// of a run folder; wolb2-import to the stations it is about to write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "tools/findings.h"

namespace wolb2::tools {

// A station's series of the run's month as the station loop assembles it.
struct Series {
  std::int32_t IYFST = 0, IYLST = 0;  // the station's years in the run
  std::vector<float> DAT;             // one slot per year IYFST..IYLST, as the reader fills it
  bool present(std::int32_t year) const;
};

// A record of the data file: its year and the field of the run's month as
// it reads (before FACTOR).
struct MonthReading {
  std::int32_t year = 0;
  float value = 0.0f;
};

// The series as the reader builds it from the station's records (in file
// order) and the header's years NYFST and NYLST: every reading in the slot
// of its year, FACTOR times a valid reading, the missing marker for one at
// or above the variable's limit and for a year the file does not hold.
Series assemble_series(const RunParameters& P, std::int32_t NYFST, std::int32_t NYLST,
                       const std::vector<MonthReading>& readings);

struct SeriesFinding {
  Severity severity = Severity::error;
  std::string kind;  // groups findings of the same kind
  std::string message;
};

// The findings about a station's series; `month` names the run's month
// ("July"). A station the run skips gets only that warning.
std::vector<SeriesFinding> series_findings(const RunParameters& P, const Series& s,
                                           const std::string& month);

// Whether the digits of a value's text are all 9 (its sign and point
// aside), at least `nines` of them: 999.9 and 999999.9 are missing codes.
bool all_nines(std::string_view text, int nines);

// A reading below the limit written like a missing code (-9.9, -99, -99.9,
// -999, -9999 and the like, or 9999 and more) that lies far outside the
// station's other readings of the month `valid` (more than their range
// beyond them), or that has fewer than 3 others to compare with: a missing
// value the program would take as a reading. A genuine -9.9 in a cold
// month lies among its neighbours and is not one.
bool looks_like_missing_code(std::string_view text, float value, const std::vector<float>& valid);

// The month's English name, "month 13" outside 1..12.
std::string month_name(std::int32_t month);

}  // namespace wolb2::tools
