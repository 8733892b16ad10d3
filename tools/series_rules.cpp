/*
 * Rebuilds a station's yearly values as the run would hold them and looks for the conditions that
 * would stop the run or cost the station its forecast. assemble_series produces the Series, and
 * series_findings tests it, reading its years through present and present_in so that missing years
 * and years outside the series count alike. A skipped station or one with too few values ends the
 * checks early; otherwise the findings add up. The tests for missing codes work on the text and
 * value of single readings and stand apart from this path.
 */
#include "tools/series_rules.h"

#include <algorithm>

#include "forecast/forecast.h"
#include "input/input.h"
#include "stats/stats.h"

namespace wolb2::tools {

namespace {

std::string years(std::int32_t from, std::int32_t to) {
  return std::to_string(from) + "-" + std::to_string(to);
}

// The present years among from..to.
int present_in(const Series& s, std::int32_t from, std::int32_t to) {
  int n = 0;
  // Clipping to the series lets callers pass windows that reach beyond it; one wholly outside
  // gives 0.
  for (std::int32_t y = std::max(from, s.IYFST); y <= std::min(to, s.IYLST); ++y)
    n += s.present(y) ? 1 : 0;
  return n;
}

// The forecast engine's checks of the five-year predictor over the
// station's series.
bool five_year_predictor_kept(const RunParameters& P, const Series& s) {
  // The engine's own rule is asked, with presence supplied as a callback, so the two cannot drift
  // apart.
  return !five_year_drop(s.IYFST, P.IFIRST, P.ILAST,
                         [&](std::int32_t year) { return s.present(year); });
}

// Predictor columns of the fit, with the five-year predictor when
// `five_year_kept`.
int predictor_columns(const RegressionSizes& z, const RunParameters& P, bool five_year_kept) {
  return P.NTREND == 1 && !five_year_kept ? z.NPRED - 1 : z.NPRED;
}

}  // namespace

bool Series::present(std::int32_t year) const {
  if (year < IYFST || year > IYLST) return false;
  const auto slot = static_cast<std::size_t>(year - IYFST);
  // DAT may have fewer slots than the years suggest, hence the size test. Only a value strictly
  // above XMISS is missing, so XMISS itself counts as present.
  return slot < DAT.size() && !(DAT[slot] > XMISS);
}

// The series covers the years common to the header and the run: a header of 1950 to 2010 with
// NFIRST 1961, ILAST 2000 and NYWOLB 5 gives 1961 to 2004. Slots start as missing and the readings
// then fill them.
Series assemble_series(const RunParameters& P, std::int32_t NYFST, std::int32_t NYLST,
                       const std::vector<MonthReading>& readings) {
  Series s;
  s.IYFST = std::max(NYFST, P.NFIRST);
  s.IYLST = std::min(NYLST, P.ILAST + P.NYWOLB - 1);
  const float marker = reading_marker(XMISS);
  // Widened before subtracting, so that extreme years cannot overflow. Years in reverse, such as
  // 1990 to 1985, give -4, which the clamp turns into an empty series.
  const long long slots = static_cast<long long>(s.IYLST) - s.IYFST + 1;
  s.DAT.assign(static_cast<std::size_t>(std::clamp<long long>(slots, 0, 100000)), marker);
  const bool variable_known = P.IVAR >= 1 && P.IVAR <= 5;
  // The test of IVAR keeps the table index within 0 to 4.
  const float limit = variable_known ? VALMAX[static_cast<std::size_t>(P.IVAR - 1)] : 0.0f;
  for (const MonthReading& r : readings) {
    if (r.year < s.IYFST) continue;
    // Records are taken in file order, and the first one past the end stops the reading, even if
    // an earlier year follows it. A repeated year overwrites its slot, except the last year, whose
    // first record ends the loop.
    if (r.year > s.IYLST) break;
    const float x = r.value;
    // The limit applies to the reading as it stands in the file, before FACTOR, and the marker is
    // stored unscaled.
    s.DAT[static_cast<std::size_t>(r.year - s.IYFST)] = x >= limit ? marker : P.FACTOR * x;
    if (r.year == s.IYLST) break;
  }
  return s;
}

// Signs, points and blanks are ignored wherever they stand, while another digit or letter rejects
// the text: "-99.9" has three nines, "-99.0" fails.
bool all_nines(std::string_view text, int nines) {
  int n = 0;
  for (char c : text) {
    if (c == '9') {
      ++n;
    } else if (c != '.' && c != '-' && c != '+' && c != ' ' && c != '\t') {
      return false;
    }
  }
  return n >= nines;
}

bool looks_like_missing_code(std::string_view text, float value, const std::vector<float>& valid) {
  // Positive values need four nines because 99 or 99.9 can be a real reading. Zero matches neither
  // side.
  const bool coded = (value < 0 && all_nines(text, 2)) || (value > 0 && all_nines(text, 4));
  if (!coded) return false;
  std::vector<float> others;
  bool skipped = false;
  for (float v : valid) {
    // Takes the reading itself out of the comparison, once, so that it does not widen the range it
    // is measured against.
    if (v == value && !skipped) {
      skipped = true;
      continue;
    }
    others.push_back(v);
  }
  // Too few values to judge by. It also keeps the dereference below from an empty list.
  if (others.size() < 3) return true;
  const auto [lo, hi] = std::minmax_element(others.begin(), others.end());
  const float range = *hi - *lo;
  // With the others between -5 and 10 the range is 15, so values below -20 or above 25 are
  // flagged: -99.9 is, -9.9 is not.
  return value < *lo - range || value > *hi + range;
}

std::string month_name(std::int32_t month) {
  static const char* const NAMES[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
  if (month < 1 || month > 12) return "month " + std::to_string(month);
  return NAMES[month - 1];
}

// The order matters: the checks that return come before those whose findings would merely follow
// from them.
std::vector<SeriesFinding> series_findings(const RunParameters& P, const Series& s,
                                           const std::string& month) {
  std::vector<SeriesFinding> out;
  const auto error = [&](const char* kind, std::string message) {
    out.push_back({Severity::error, kind, std::move(message)});
  };
  const auto warning = [&](const char* kind, std::string message) {
    out.push_back({Severity::warning, kind, std::move(message)});
  };
  const RegressionSizes z = regression_sizes(s.IYFST, forecast_options(P));
  const std::int32_t NLAST = z.NLAST;

  if (station_skipped(P, s.IYLST)) {
    warning("skipped", "the station's data end in " + std::to_string(s.IYLST) +
                           ", before the first forecast origin " + std::to_string(P.IFIRST - 1) +
                           " (IFIRST - 1): the run skips it. Give data up to " +
                           std::to_string(P.IFIRST - 1) + ", or lower IFIRST to " +
                           std::to_string(s.IYLST + 1) + " or earlier");
    return out;
  }

  const long long slots = z.NDATA;
  // The advice solves NLAST - NFIRST + 1 = MAXDAT for the first year that fits. The checks go on
  // afterwards, since the other findings hold regardless.
  if (slots > MAXDAT) {
    error("span", "the station's series runs from " + std::to_string(s.IYFST) + " to " +
                      std::to_string(NLAST) + " (ILAST + NYWOLB - 1): " + std::to_string(slots) +
                      " years, more than the " + std::to_string(MAXDAT) +
                      " a series holds, and the run stops at it. Raise NFIRST to " +
                      std::to_string(NLAST - MAXDAT + 1) + " or later");
  }

  // Sub-periods and origins look at parts of this series, so with too few values overall they
  // would fail as well; hence the return below.
  const int whole = present_in(s, s.IYFST, s.IYLST);
  if (whole < GETSD_FEWEST_VALUES) {
    error("few values", "the station has " + std::to_string(whole) + " present " + month +
                            (whole == 1 ? " value" : " values") + " in " + years(s.IYFST, s.IYLST) +
                            ": its statistics need " + std::to_string(GETSD_FEWEST_VALUES) +
                            " and the run stops at it. Give more data, or leave the station out");
    return out;
  }
  // Capped at MAXSTATS to bound the index into KFIRST and KLAST.
  for (std::int32_t I = 1; I <= std::min(P.NSTATS, MAXSTATS); ++I) {
    const auto i = static_cast<std::size_t>(I - 1);
    const std::int32_t K1 = std::max(s.IYFST, P.KFIRST[i]);
    const std::int32_t K2 = std::min(s.IYLST, P.KLAST[i]);
    // A sub-period that misses the series altogether has K1 above K2 and counts as 0 values.
    const int n = K1 > K2 ? 0 : present_in(s, K1, K2);
    if (n < GETSD_FEWEST_VALUES) {
      error("sub-period",
            "sub-period " + std::to_string(I) + " (" + years(P.KFIRST[i], P.KLAST[i]) + ") holds " +
                std::to_string(n) + " present " + month + (n == 1 ? " value" : " values") +
                " of this station (its data: " + years(s.IYFST, s.IYLST) +
                "); its statistics need " + std::to_string(GETSD_FEWEST_VALUES) +
                " and the run stops at it. Choose sub-periods that every station covers, or "
                "leave the station out");
    }
  }

  const bool kept = P.NTREND == 1 && five_year_predictor_kept(P, s);
  if (kept) {
    // Beyond ILAST + 1 the engine's checks do not look: a five-year window
    // there without any present year stops the run (its mean is GETMN's).
    for (std::int32_t year = P.ILAST + 2; year <= NLAST; ++year) {
      // With ILAST 2000 the first year looked at is 2002, whose window is 1997 to 2001. Years
      // after the series ends count as missing.
      if (present_in(s, year - 5, year - 1) < GETMN_FEWEST_VALUES) {
        error("five-year window",
              "the five years before " + std::to_string(year) + " (" + years(year - 5, year - 1) +
                  ") hold no present " + month +
                  " value for the five-year predictor (NTREND 1), and the run stops at this "
                  "station. Lower NYWOLB to " +
                  std::to_string(std::max(1, year - P.ILAST)) + ", or use NTREND 0 or 3");
        // The first failing year is enough: with ILAST 2000 and a failure at 2004, the advised
        // NYWOLB 4 ends the forecasts in 2003, before this year and any later one.
        break;
      }
    }
  }

  // Finds the first origin year with a value; without one, the loop ends beyond ILAST - 1.
  std::int32_t origin = P.IFIRST - 1;
  while (origin <= P.ILAST - 1 && !s.present(origin)) ++origin;
  if (origin > P.ILAST - 1) {
    warning("no origin", "none of the origin years " + years(P.IFIRST - 1, P.ILAST - 1) +
                             " has a present " + month +
                             " value: the station gets no forecast. Check the years of IFIRST "
                             "and ILAST against the data");
  } else {
    // The first origin has the fewest rows, as later ones only add years, so it is the one to
    // test.
    const int rows = present_in(s, s.IYFST, origin);
    const int columns = predictor_columns(z, P, kept);
    // The column statistics of the rows up to the origin are GETSD's.
    if (rows < GETSD_FEWEST_VALUES) {
      error("first origin", "up to the first present origin " + std::to_string(origin) +
                                " the station has " + std::to_string(rows) +
                                (rows == 1 ? " present year" : " present years") +
                                ": the regression needs " + std::to_string(GETSD_FEWEST_VALUES) +
                                " and the run stops at it. Raise IFIRST, or give earlier data");
    } else if (rows <= columns) {
      warning("short series",
              "up to the first present origin " + std::to_string(origin) + " the station has " +
                  std::to_string(rows) + " present years for " + std::to_string(columns) +
                  " predictor columns: the first fits cannot be estimated (columns are set "
                  "aside). Raise IFIRST, give earlier data, or use fewer frequencies");
    }
  }

  if (P.EXPON > 0.001f) {
    for (std::int32_t year = s.IYFST; year <= s.IYLST; ++year) {
      // present must be tested first, as it also checks that the slot exists before DAT is
      // indexed.
      if (s.present(year) && s.DAT[static_cast<std::size_t>(year - s.IYFST)] < 0.0f) {
        warning("negative power", "the " + month + " value of " + std::to_string(year) +
                                      " is negative and EXPON is above 0: a negative number "
                                      "raised to a real power is not a number. Use EXPON 0., "
                                      "or shift the values");
        // One example per station is enough for the warning.
        break;
      }
    }
  }
  return out;
}

}  // namespace wolb2::tools
