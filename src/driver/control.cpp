// The control file: one value (or pair) per record at column 8, in a fixed
// order, each echoed on the console as it is read.
#include "driver/run.h"

namespace wolb2 {

namespace {

using records::Io;
using records::Layout;

const Layout& integer_record() {
  static const Layout L("(7X,I5)");
  return L;
}
const Layout& real_record() {
  static const Layout L("(7X,F6.5)");
  return L;
}

void read_integer(Io& io, const char* label, std::int32_t& value) {
  io.read(LUNIN, integer_record(), {value});
  io.list({label, value});
}

void read_real(Io& io, const char* label, float& value) {
  io.read(LUNIN, real_record(), {value});
  io.list({label, value});
}

void read_text(Io& io, const Layout& layout, const char* label, std::string& value) {
  io.read(LUNIN, layout, {value});
  io.list({label, value});
}

// A list entry may meet the end of the file: the entry then keeps its value
// and is not echoed; the single-value record after the list stops the run.
bool read_entry(Io& io, const Layout& layout, std::initializer_list<records::Item> items) {
  return io.read(LUNIN, layout, items, {.end_of_file = true}) == records::ReadResult::ok;
}

[[noreturn]] void reject(Io& io, std::initializer_list<records::Value> line) {
  io.list(line);
  io.stop();
}

}  // namespace

void read_control(Io& io, const std::filesystem::path& workdir, RunParameters& P) {
  static const Layout PAIR("(2(7X,I5))");
  static const Layout TEXT8("(7X,A8)");
  static const Layout TEXT12("(7X,A12)");
  static const Layout TEXT30("(7X,A30)");
  static constexpr std::string_view NAME = "c:\\WOLB\\WOLB.NL";

  io.connect_existing(LUNIN, NAME, find_existing(workdir, NAME));

  read_integer(io, "IVAR=   ", P.IVAR);
  read_integer(io, "MONTH=  ", P.MONTH);
  read_integer(io, "IFIRST= ", P.IFIRST);
  read_integer(io, "ILAST=  ", P.ILAST);
  read_integer(io, "NYWOLB= ", P.NYWOLB);
  read_integer(io, "NFIRST= ", P.NFIRST);
  read_integer(io, "NLAST=  ", P.NLAST);
  read_integer(io, "NSTATS= ", P.NSTATS);
  if (P.NSTATS > MAXSTATS) reject(io, {" ***** ERROR *****  (WOLB): NSTATS > 5:", P.NSTATS});
  for (std::int32_t I = 1; I <= P.NSTATS; ++I) {
    const std::size_t k = static_cast<std::size_t>(I - 1);
    if (read_entry(io, PAIR, {P.KFIRST[k], P.KLAST[k]}))
      io.list({"I=", I, "KFIRST(I)=", P.KFIRST[k], "KLAST(I)=", P.KLAST[k]});
  }

  read_integer(io, "I343=  ", P.I343);
  read_integer(io, "NTREND= ", P.NTREND);
  read_real(io, "EXPON=  ", P.EXPON);
  read_real(io, "EXPTRD= ", P.EXPTRD);
  read_real(io, "FACTOR= ", P.FACTOR);
  read_integer(io, "NFREQ= ", P.NFREQ);
  if (P.NFREQ > MAXFREQ) reject(io, {" ***** ERROR *****  (WOLB): NFREQ > 30:", P.NFREQ});
  for (std::int32_t I = 1; I <= P.NFREQ; ++I) {
    float& f = P.FREQ[static_cast<std::size_t>(I - 1)];
    if (read_entry(io, real_record(), {f})) io.list({"I=", I, "FREQ(I)=", f});
  }

  read_integer(io, "NSTA=  ", P.NSTA);
  if (P.NSTA > MAXSTA) reject(io, {" ***** ERROR *****  (WOLB): NSTA > 350:", P.NSTA});
  for (std::int32_t I = 1; I <= P.NSTA; ++I) {
    std::string& name = P.FILDAT[static_cast<std::size_t>(I - 1)];
    if (read_entry(io, TEXT12, {name})) io.list({"I=", I, "FILDAT(I)=", name});
  }

  read_text(io, TEXT30, "FILHDR=", P.FILHDR);
  read_text(io, TEXT30, "FILTIM=", P.FILTIM);
  read_text(io, TEXT8, "MODEL=", P.MODEL);

  const std::int32_t LUNDAT = LUNIN + 1;
  const std::int32_t LUNOUT = LUNIN + 1 + P.NSTA;
  if (LUNDAT < 2 || LUNOUT < 2)
    reject(io, {" ***** ERROR *****  (WOLB): LUNIN OR LUNOUT < 2:", LUNDAT, LUNOUT});
  if (P.NFREQ < 1) reject(io, {" ***** ERROR *****  (WOLB): NO MODELS SPECIFIED"});
  if (P.NSTA < 1) reject(io, {" ***** ERROR *****  (WOLB): NO STATIONS SPECIFIED"});
  if (P.NTREND != 0 && P.NTREND != 1 && P.NTREND != 3)
    reject(io, {" ***** ERROR *****  (WOLB): NTREND NOT 0, 1 OR 3:", P.NTREND});
}

}  // namespace wolb2
