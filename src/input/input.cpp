// Station series input: the monthly data reader and the data mask.
#include "input/input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace wolb2 {

void RDDAT(records::Io& io, int MAXDAT, int IVAR, int LUNDAT, float XMISS, float FACTOR, int NYFST,
           int NYLST, int& IYFST, int& IYLST, int MONFST, int MONLST, std::span<float> DAT) {
  records::Io::Routine scope(io, "RDDAT");
  static const records::Layout MONTHLY(MONTHLY_LAYOUT);

  if (IVAR < 1 || IVAR > 5) {
    io.list({" ***** ERROR ***** (RDDAT): VARIABLE NOT IN 1-5", " (", IVAR, ")"});
    io.stop();
  }
  // Only one month is ever asked for (the run's month, passed twice); a
  // range that does not name a month of the record is refused the same way.
  if (MONLST > 12 || MONFST < 1 || MONFST > 12) {
    io.list(
        {" ***** ERROR ***** (RDDAT): MONTHS ARE NOT IN ", "1-", 12, " (", MONFST, MONLST, ")"});
    io.stop();
  }

  IYFST = std::max(NYFST, IYFST);
  IYLST = std::min(NYLST, IYLST);

  // The slots of the wanted years start out missing, so that a year the file
  // does not hold stays missing instead of taking a neighbour's value.
  const float marker = reading_marker(XMISS);
  const std::size_t slots =
      std::min<std::size_t>(DAT.size(), static_cast<std::size_t>(std::max(MAXDAT, 0)));
  const long long wanted = static_cast<long long>(IYLST) - IYFST + 1;
  std::fill_n(DAT.begin(), std::clamp<long long>(wanted, 0, static_cast<long long>(slots)), marker);

  std::int32_t IYEAR = 0;
  std::array<float, 12> XMON{};
  const std::array<records::Item, 13> items = {
      records::Item(IYEAR),   records::Item(XMON[0]), records::Item(XMON[1]),
      records::Item(XMON[2]), records::Item(XMON[3]), records::Item(XMON[4]),
      records::Item(XMON[5]), records::Item(XMON[6]), records::Item(XMON[7]),
      records::Item(XMON[8]), records::Item(XMON[9]), records::Item(XMON[10]),
      records::Item(XMON[11])};

  const int J = MONFST;
  const float limit = VALMAX[static_cast<std::size_t>(IVAR - 1)];
  std::optional<std::int32_t> previous;  // year of the last accepted record
  for (;;) {
    io.read(LUNDAT, MONTHLY, items);
    if (previous && IYEAR <= *previous) {
      io.list({" ***** ERROR ***** (RDDAT): YEARS NOT ASCENDING:", IYEAR, *previous});
      io.stop();
    }
    if (IYEAR < IYFST) continue;
    previous = IYEAR;
    if (IYEAR <= IYLST) {
      // Each year goes into its own slot, whatever the file skipped before it.
      const long long slot = static_cast<long long>(IYEAR) - IYFST + 1;
      if (slot > static_cast<long long>(slots)) {
        io.list({" ***** ERROR ***** (RDDAT): YEAR BEYOND SERIES AREA:", IYEAR,
                 static_cast<std::int32_t>(slots)});
        io.stop();
      }
      const float x = XMON[static_cast<std::size_t>(J - 1)];
      DAT[static_cast<std::size_t>(slot - 1)] = x >= limit ? marker : FACTOR * x;
      io.list({" (RDDAT)  READING DATA:", IYEAR, static_cast<std::int32_t>(slot), J});
    }
    if (IYEAR >= IYLST) return;
  }
}

void GETMSK(std::span<const float> DATA, int N, float XMISS, bool NEWMSK, std::span<Flag> MASK,
            int& NOMISS) {
  // Never look past either area, whatever N says.
  const std::size_t n =
      std::min({static_cast<std::size_t>(std::max(N, 0)), DATA.size(), MASK.size()});
  if (NEWMSK) std::fill_n(MASK.begin(), n, Flag{1});
  NOMISS = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (MASK[i] && !(DATA[i] > XMISS)) {
      ++NOMISS;
    } else {
      MASK[i] = 0;
    }
  }
}

}  // namespace wolb2
