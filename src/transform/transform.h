// Series transformation: the copy/power transformation and the phase offset.
#pragma once

#include <span>
#include <vector>

#include "records/records.h"

namespace wolb2 {

// Copies DATA(1..N) into OUT: with USEMSK the present values only, packed
// from OUT(1); otherwise every slot, raised to EXPON when EXPON > 0.001.
// OUT may be the same area as DATA. NUM receives the number of values
// written. Writes its trace lines on LUNOUT.
void TRNSFR(records::Io& io, int LUNOUT, std::span<const float> DATA, std::span<const Flag> MASK,
            int N, bool USEMSK, float EXPON, std::span<float> OUT, int& NUM);

// What a TRNSFR call of present values (USEMSK) leaves for the next on a
// growing series: the values it copied and the trace lines it wrote for
// them, its first line and one line per value. A later call whose first
// values are the same, bit for bit, writes their lines again from here
// instead of formatting them anew (a line is made of its count and its
// value only, so it is the very same characters). A memo that does not
// fit is simply made afresh.
struct TransferMemo {
  std::vector<float> values;
  records::Io::KeptRecords lines;  // the first line, then one per value
};

// TRNSFR exactly as above, with the lines of its present values taken
// from `memo` where they are the same, and the memo updated. Without
// USEMSK the memo is not used. It keeps records itself (Io::keep_records),
// so it is not called while records are kept on another account.
void TRNSFR(records::Io& io, int LUNOUT, std::span<const float> DATA, std::span<const Flag> MASK,
            int N, bool USEMSK, float EXPON, std::span<float> OUT, int& NUM, TransferMemo& memo);

// The phase offset of the frequency terms (0.0 for IPHASE = 2), with its two
// console lines.
void PHSPC(records::Io& io, int LUNOUT, int IPHASE, int ITIME, int MFIRST, int MLAST, int IYEAR,
           float& FACTOR);

}  // namespace wolb2
