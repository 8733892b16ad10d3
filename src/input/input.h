// Station series input: the monthly data reader and the data mask.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "records/records.h"

namespace wolb2 {

// The monthly data record: the year and the twelve monthly values.
inline constexpr std::string_view MONTHLY_LAYOUT = "(I8,12(F9.1))";

// Upper limit of a valid reading, per variable code 1..5 (single-precision
// constants). Code 2 is a quantity like precipitation: its limit is that of
// codes 4 and 5, so that ordinary non-negative readings are present.
inline constexpr std::array<float, 5> VALMAX = {99.0f, 999999.9f, 9999.9f, 999999.9f, 999999.9f};

// The reader's missing marker, XMISS + XMISS/1000 worked out in extended
// precision and stored in single precision (100099.0 for 99999.0).
inline float reading_marker(float XMISS) {
  return static_cast<float>(static_cast<long double>(XMISS) +
                            static_cast<long double>(XMISS) / 1000.0L);
}

// Reads month MONFST of every yearly record of the station data file on
// channel LUNDAT into DAT, one slot per year from IYFST on (slot of year Y is
// Y - IYFST + 1), FACTOR times each valid reading and the missing marker
// XMISS + XMISS/1000 for readings at or above the variable's limit. IYFST is
// raised to NYFST and IYLST lowered to NYLST. Stops the run for a variable
// code or month out of range and for years out of order.
void RDDAT(records::Io& io, int MAXDAT, int IVAR, int LUNDAT, float XMISS, float FACTOR, int NYFST,
           int NYLST, int& IYFST, int& IYLST, int MONFST, int MONLST, std::span<float> DAT);

// Builds the data mask of DATA(1..N): true where the value is not above
// XMISS; NOMISS counts the present slots.
void GETMSK(std::span<const float> DATA, int N, float XMISS, bool NEWMSK, std::span<Flag> MASK,
            int& NOMISS);

}  // namespace wolb2
