// Series transformation: the copy/power transformation and the phase offset.
#pragma once

#include <span>

#include "records/records.h"

namespace wolb2 {

// Copies DATA(1..N) into OUT: with USEMSK the present values only, packed
// from OUT(1); otherwise every slot, raised to EXPON when EXPON > 0.001.
// OUT may be the same area as DATA. NUM receives the number of values
// written. Writes its trace lines on LUNOUT.
void TRNSFR(records::Io& io, int LUNOUT, std::span<const float> DATA, std::span<const Flag> MASK,
            int N, bool USEMSK, float EXPON, std::span<float> OUT, int& NUM);

// The layouts of TRNSFR's trace lines: its first line, the line of each
// value kept (mask mode: NUM, OUT(NUM)), of each slot (all slots: I,
// OUT(I)) and its count line (NUM). The station statistics, which copy the
// same values again and again, format these lines once and write them as
// often as the copies are made (stats/span_values.h).
struct TransferLines {
  const records::Layout& called;
  const records::Layout& kept;
  const records::Layout& slot;
  const records::Layout& count;
};
const TransferLines& transfer_lines();

// The phase offset of the frequency terms (0.0 for IPHASE = 2), with its two
// console lines.
void PHSPC(records::Io& io, int LUNOUT, int IPHASE, int ITIME, int MFIRST, int MLAST, int IYEAR,
           float& FACTOR);

}  // namespace wolb2
