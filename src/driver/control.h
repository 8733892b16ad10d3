// The control file as the driver reads it: its records in file order, each
// with its layout and the label of its echo, and the limits checked as soon
// as a count is known. The reading itself is the caller's: the run reads
// through the record layer with its console echo; a check of a run folder
// reads the same records and reports instead of stopping.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "driver/run.h"
#include "records/records.h"

namespace wolb2 {

// The layouts of the control file's records, parsed once.
struct ControlLayouts {
  records::Layout integer{"(7X,I5)"};
  records::Layout pair{"(2(7X,I5))"};
  records::Layout real{"(7X,F6.5)"};
  records::Layout text8{"(7X,A8)"};
  records::Layout text12{"(7X,A12)"};
  records::Layout text30{"(7X,A30)"};
};
const ControlLayouts& control_layouts();

// Walks the control file's records into P. The Reader offers
//   value(layout, label, item)          a record that must be there, echoed as
//                                       the label and the value;
//   entry(layout, I, {labels}, {items}) entry I of a counted list, which may
//                                       meet the end of the file (the entry
//                                       then keeps its value); echoed as "I=",
//                                       I and each label with its value;
//   reject({values})                    the program's error line and the
//                                       plain stop; does not return.
// Only the counts decide how many records belong to a list.
template <typename Reader>
void read_control_records(Reader& r, RunParameters& P) {
  const ControlLayouts& L = control_layouts();
  r.value(L.integer, "IVAR=   ", P.IVAR);
  r.value(L.integer, "MONTH=  ", P.MONTH);
  r.value(L.integer, "IFIRST= ", P.IFIRST);
  r.value(L.integer, "ILAST=  ", P.ILAST);
  r.value(L.integer, "NYWOLB= ", P.NYWOLB);
  r.value(L.integer, "NFIRST= ", P.NFIRST);
  r.value(L.integer, "NLAST=  ", P.NLAST);
  r.value(L.integer, "NSTATS= ", P.NSTATS);
  if (P.NSTATS > MAXSTATS) r.reject({" ***** ERROR *****  (WOLB): NSTATS > 5:", P.NSTATS});
  for (std::int32_t I = 1; I <= P.NSTATS; ++I) {
    const auto k = static_cast<std::size_t>(I - 1);
    r.entry(L.pair, I, {"KFIRST(I)=", "KLAST(I)="}, {P.KFIRST[k], P.KLAST[k]});
  }

  r.value(L.integer, "I343=  ", P.I343);
  r.value(L.integer, "NTREND= ", P.NTREND);
  r.value(L.real, "EXPON=  ", P.EXPON);
  r.value(L.real, "EXPTRD= ", P.EXPTRD);
  r.value(L.real, "FACTOR= ", P.FACTOR);
  r.value(L.integer, "NFREQ= ", P.NFREQ);
  if (P.NFREQ > MAXFREQ) r.reject({" ***** ERROR *****  (WOLB): NFREQ > 30:", P.NFREQ});
  for (std::int32_t I = 1; I <= P.NFREQ; ++I)
    r.entry(L.real, I, {"FREQ(I)="}, {P.FREQ[static_cast<std::size_t>(I - 1)]});

  r.value(L.integer, "NSTA=  ", P.NSTA);
  if (P.NSTA > MAXSTA) r.reject({" ***** ERROR *****  (WOLB): NSTA > 350:", P.NSTA});
  for (std::int32_t I = 1; I <= P.NSTA; ++I)
    r.entry(L.text12, I, {"FILDAT(I)="}, {P.FILDAT[static_cast<std::size_t>(I - 1)]});

  r.value(L.text30, "FILHDR=", P.FILHDR);
  r.value(L.text30, "FILTIM=", P.FILTIM);
  r.value(L.text8, "MODEL=", P.MODEL);

  const std::int32_t LUNDAT = LUNIN + 1;
  const std::int32_t LUNOUT = LUNIN + 1 + P.NSTA;
  if (LUNDAT < 2 || LUNOUT < 2)
    r.reject({" ***** ERROR *****  (WOLB): LUNIN OR LUNOUT < 2:", LUNDAT, LUNOUT});
  if (P.NFREQ < 1) r.reject({" ***** ERROR *****  (WOLB): NO MODELS SPECIFIED"});
  if (P.NSTA < 1) r.reject({" ***** ERROR *****  (WOLB): NO STATIONS SPECIFIED"});
  if (P.NTREND != 0 && P.NTREND != 1 && P.NTREND != 3)
    r.reject({" ***** ERROR *****  (WOLB): NTREND NOT 0, 1 OR 3:", P.NTREND});
}

}  // namespace wolb2
