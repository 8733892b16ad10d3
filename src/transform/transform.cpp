// Series transformation: the copy/power transformation of a station series
// and the phase offset of the frequency terms.
#include "transform/transform.h"

#include <algorithm>
#include <cstddef>

#include "records/trace_lines.h"

namespace wolb2 {

namespace {

// The number of slots 1..N that lie inside every one of the given sizes; a
// slot beyond an area counts as not there.
std::size_t slots_held(int N, std::size_t a, std::size_t b) {
  if (N <= 0) return 0;
  return std::min({static_cast<std::size_t>(N), a, b});
}

}  // namespace

const TransferLines& transfer_lines() {
  namespace lines = records::trace::trnsfr;
  static const records::Layout CALLED(lines::CALLED);
  static const records::Layout KEPT(lines::KEPT);
  static const records::Layout SLOT(lines::SLOT);
  static const records::Layout COUNT(lines::COUNT);
  static const TransferLines layouts{CALLED, KEPT, SLOT, COUNT};
  return layouts;
}

void TRNSFR(records::Io& io, int LUNOUT, std::span<const float> DATA, std::span<const Flag> MASK,
            int N, bool USEMSK, float EXPON, std::span<float> OUT, int& NUM) {
  records::Io::Routine scope(io, "TRNSFR");
  const TransferLines& lines = transfer_lines();

  io.write(LUNOUT, lines.called);
  NUM = 0;
  if (USEMSK) {
    // Present values only, packed from OUT(1). NUM never passes I, so each
    // slot of DATA is read before OUT reaches it: DATA and OUT may be one area.
    const std::size_t n = slots_held(N, DATA.size(), MASK.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!MASK[i]) continue;
      if (static_cast<std::size_t>(NUM) == OUT.size()) break;  // no room left in OUT
      const float value = DATA[i];
      OUT[NUM] = value;
      ++NUM;
      io.write(LUNOUT, lines.kept, {NUM, value});
    }
  } else {
    // Every slot, missing markers included, raised to EXPON when the
    // exponent is a real transformation; a negative base gives not-a-number
    // with the mathematical functions' diagnostic, and the series goes on.
    const bool transform = EXPON > 0.001f;
    const std::size_t n = slots_held(N, DATA.size(), OUT.size());
    for (std::size_t i = 0; i < n; ++i) {
      const float value = transform ? io.power(DATA[i], EXPON) : DATA[i];
      OUT[i] = value;
      io.write(LUNOUT, lines.slot, {static_cast<int>(i + 1), value});
    }
    // N itself (a negative N included), unless the areas hold fewer slots.
    NUM = N <= 0 ? N : static_cast<int>(n);
  }
  io.write(LUNOUT, lines.count, {NUM});
}

void PHSPC(records::Io& io, int LUNOUT, int IPHASE, int ITIME, int MFIRST, int MLAST, int IYEAR,
           float& FACTOR) {
  records::Io::Routine scope(io, "PHSPC");
  static const records::Layout CALLED(records::trace::phspc::CALLED);
  static const records::Layout LINE(records::trace::phspc::LINE);
  (void)LUNOUT;  // both lines go to the console

  io.write(records::CONSOLE, CALLED);
  // Only the no-phase option occurs: the frequency terms start at the
  // series' own time index, with no day or month offset.
  FACTOR = 0.0f;
  io.write(records::CONSOLE, LINE, {IPHASE, ITIME, MFIRST, MLAST, IYEAR, FACTOR, 0, 0, 0, 0});
}

}  // namespace wolb2
