// One pass of the station loop: the header record, the station's series over
// the years the forecast needs, its data mask, and then the statistics and the
// forecast of a station whose data reach the year before the forecast period.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "driver/run.h"
#include "forecast/forecast.h"
#include "input/input.h"
#include "records/result_records.h"
#include "records/trace_lines.h"
#include "stats/stats.h"

namespace wolb2 {

namespace {

using records::CONSOLE;
using records::Io;
using records::Layout;

constexpr std::int32_t LUNDAT = LUNIN + 1;

// The slots of `area` from the one of `first_slot` (1-based) on; none when
// that slot lies past the area.
template <typename T>
std::span<T> from_slot(std::vector<T>& area, long long first_slot) {
  const auto offset = static_cast<std::size_t>(std::max(first_slot - 1, 0LL));
  if (offset >= area.size()) return {};
  return std::span<T>(area).subspan(offset);
}

}  // namespace

namespace {

const Layout& header_layout() {
  static const Layout HEADER(records::result::HEADER_COPY);
  return HEADER;
}

}  // namespace

ForecastOptions forecast_options(const RunParameters& P) {
  return ForecastOptions{.IFIRST = P.IFIRST,
                         .ILAST = P.ILAST,
                         .NYWOLB = P.NYWOLB,
                         .IVAR = P.IVAR,
                         .MONTH = P.MONTH,
                         .I343 = P.I343,
                         .EXPON = P.EXPON,
                         .FREQ = P.FREQ,
                         .NFREQ = P.NFREQ,
                         .NTREND = P.NTREND};
}

bool operator==(const StationHeader& a, const StationHeader& b) {
  // The reals bit for bit: the values the station goes on with.
  const auto same = [](float x, float y) {
    return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
  };
  return a.IDSTA == b.IDSTA && a.NYFST == b.NYFST && a.NYLST == b.NYLST && same(a.HDR1, b.HDR1) &&
         same(a.HDR2, b.HDR2) && same(a.HDR3, b.HDR3) && a.NAME == b.NAME;
}

void read_header(Io& io, StationHeader& h) {
  io.read(LUNHDR, header_layout(), {h.IDSTA, h.NYFST, h.NYLST, h.HDR1, h.HDR2, h.HDR3, h.NAME});
}

void station(Io& io, const std::filesystem::path& workdir, const RunParameters& P,
             const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
             std::int32_t ISTA, RunAreas& areas) {
  StationHeader header;
  read_header(io, header);
  station(io, workdir, P, CDATE, FNAME, LUNOUT, ISTA, header, areas);
}

void station(Io& io, const std::filesystem::path& workdir, const RunParameters& P,
             const std::string& CDATE, const std::string& FNAME, std::int32_t LUNOUT,
             std::int32_t ISTA, const StationHeader& header, RunAreas& areas) {
  const Layout& HEADER = header_layout();
  namespace lines = records::trace::station_loop;
  static const Layout READING(lines::READING);
  static const Layout DATE_IS(records::result::DATE_IS);
  static const Layout FIRST_LOOP(lines::FIRST_LOOP);
  static const Layout MASK_LINE(lines::MASK_LINE);
  static const Layout CALLING_GETMSK(lines::CALLING_GETMSK);
  static const Layout SECOND_LOOP(lines::SECOND_LOOP);
  static const Layout START(records::result::START);
  static const Layout CALLING_STATS(lines::CALLING_STATS);
  static const Layout SUB_PERIOD(lines::SUB_PERIOD);
  static const Layout CALLING_REGRES(lines::CALLING_REGRES);
  static const Layout FILENAME(lines::OUTPUT_FILENAME);

  const std::int32_t IDSTA = header.IDSTA, NYFST = header.NYFST, NYLST = header.NYLST;
  const float HDR1 = header.HDR1, HDR2 = header.HDR2, HDR3 = header.HDR3;
  const std::string& NAME = header.NAME;
  io.write(LUNOUT, HEADER, {IDSTA, NYFST, NYLST, HDR1, HDR2, HDR3, NAME});
  io.write(CONSOLE, HEADER, {IDSTA, NYFST, NYLST, HDR1, HDR2, HDR3, NAME});

  std::int32_t MON = P.MONTH;
  std::int32_t IYFST = P.NFIRST;
  std::int32_t IYLST = P.ILAST + P.NYWOLB - 1;

  const std::string& FILDAT = P.FILDAT[static_cast<std::size_t>(ISTA - 1)];
  io.connect_existing(LUNDAT, dos_name(FILDAT), find_existing(workdir, FILDAT));
  io.write(CONSOLE, READING, {FILDAT});

  // The series areas cover the years the forecast needs, from the station's
  // first year on; they are new for every station, so a slot the reader does
  // not fill holds 0.0 and nothing is carried over from the station before.
  const std::int32_t last_needed = P.ILAST + P.NYWOLB - 1;
  const long long slots =
      std::max(0LL, static_cast<long long>(last_needed) - std::max(P.NFIRST, NYFST) + 1);
  std::vector<float> DAT(static_cast<std::size_t>(slots), 0.0f);
  std::vector<float> OBSD(DAT.size(), 0.0f);
  std::vector<Flag> MASK(DAT.size(), Flag{0});

  RDDAT(io, static_cast<int>(DAT.size()), P.IVAR, LUNDAT, XMISS, P.FACTOR, NYFST, NYLST, IYFST,
        IYLST, MON, MON, DAT);

  io.write(LUNOUT, DATE_IS, {CDATE});

  const std::int32_t N = IYLST - IYFST + 1;
  for (std::int32_t k = 1; k <= N; ++k) {
    const auto s = static_cast<std::size_t>(k - 1);
    OBSD[s] = DAT[s];
    io.write(CONSOLE, FIRST_LOOP, {k, IYFST, IYLST, OBSD[s]});
    io.write(LUNOUT, FIRST_LOOP, {k, IYFST, IYLST, OBSD[s]});
  }

  io.write(CONSOLE, MASK_LINE);
  io.write(LUNOUT, MASK_LINE);
  io.write(LUNOUT, CALLING_GETMSK);
  std::int32_t NOMISS = 0;
  GETMSK(OBSD, N, XMISS, true, MASK, NOMISS);

  // The years after the data up to the last forecast year: filled and masked.
  const float fill = static_cast<float>(static_cast<long double>(XMISS) +
                                        static_cast<long double>(XMISS) / 10000.0L);
  for (std::int32_t k = std::max(N + 1, 1); k <= last_needed - IYFST + 1; ++k) {
    const auto s = static_cast<std::size_t>(k - 1);
    MASK[s] = 0;
    OBSD[s] = fill;
    io.write(CONSOLE, SECOND_LOOP, {k, IYFST, IYLST, OBSD[s]});
    io.write(LUNOUT, SECOND_LOOP, {k, IYFST, IYLST, OBSD[s]});
  }

  io.list({"COMPUTING FORECAST FOR: ", IDSTA, NAME, IYFST, IYLST});

  if (station_skipped(P, IYLST)) {
    io.list({" ***** WARNING ***** (WOLB):  LAST YEAR OF ", "DATA (", IYLST,
             ") IS < LAST YEAR NEEDED FOR REGRESSION (", P.IFIRST - 1,
             ") - NO REGRESSION PERFORMED"});
    return;
  }

  // The station statistics: the whole series, then each sub-period clipped
  // to the station's data years.
  io.write(
      LUNOUT, START,
      {IDSTA, NAME, P.MONTH, P.IVAR, HDR1, HDR2, HDR3, IYFST, IYLST, N,
       std::string_view(CDATE).substr(0, 6), P.NYWOLB, P.NFREQ, P.NSTATS + 1, 0, P.I343, P.MODEL});
  io.write(LUNOUT, CALLING_STATS);
  STATS(io, OBSD, MASK, true, IYFST, IYLST, P.I343, LUNOUT, NOMISS, areas.WORK);
  for (std::int32_t I = 1; I <= P.NSTATS; ++I) {
    const auto i = static_cast<std::size_t>(I - 1);
    const std::int32_t K1 = std::max(IYFST, P.KFIRST[i]);
    const std::int32_t K2 = std::min(IYLST, P.KLAST[i]);
    io.write(LUNOUT, SUB_PERIOD, {K1, K2});
    const long long slot = static_cast<long long>(K1) - IYFST + 1;
    STATS(io, from_slot(OBSD, slot), from_slot(MASK, slot), true, K1, K2, P.I343, LUNOUT, NOMISS,
          areas.WORK);
  }

  // The forecast; the engine transforms DAT in place.
  io.write(LUNOUT, CALLING_REGRES);
  REGRES(io, DAT, OBSD, MASK, MAXDAT, IYFST, forecast_options(P), LUNOUT, areas.X, areas.SD,
         areas.WORK);
  io.write(CONSOLE, FILENAME, {FNAME});
}

}  // namespace wolb2
