// Station series input: the monthly data reader and the data mask.
#pragma once

#include <span>

#include "records/records.h"

namespace wolb2 {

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
