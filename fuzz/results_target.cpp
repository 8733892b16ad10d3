// Fuzz target: the result tools' reader of forecast output files, and the
// verification's scores of what it reads.
//
// Input: a control byte (bits 0-2: each read gives the reader 1 to 7
// bytes, or all it asks for with 0; bits 3-6: its buffer is 4096 and that
// many bytes more, so that a line end falls anywhere in a buffer; bit 7:
// the records are verified too), then the file. The file is read twice, at once and so: both must
// hand on the same records and end with the same problem. A problem's line lies in the file. With
// bit 7, the records read (of a file read whole, or before its problem) are verified: every score
// in its range, every probability between 0 and 1, the three of a case adding up to 1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "tools/output_file.h"
#include "tools/verify.h"

namespace {

using namespace wolb2;
using namespace wolb2::tools;

// What the reader hands on, written down in order.
struct Log : Sink {
  std::string text;
  Sink* next = nullptr;
  void add(const char* what, std::initializer_list<const Field*> fields) {
    text += what;
    for (const Field* f : fields) text.append(" ").append(f->text);
    text += '\n';
  }
  void station(const Station& s) override {
    add("station", {&s.number, &s.first_year, &s.last_year, &s.i343});
    text += s.name + (s.forecast ? " forecast\n" : " skipped\n");
    if (next) next->station(s);
  }
  void statistics(const Station& s, const Statistics& r) override {
    add(name_of(r.kind), {&r.first_year, &r.last_year, &r.count, &r.mean, &r.upper});
    if (next) next->statistics(s, r);
  }
  void regression(const Station& s, const Regression& r) override {
    add("regression", {&r.origin, &r.count, &r.mean, &r.lower, &r.upper});
    if (next) next->regression(s, r);
  }
  void coefficient(const Station& s, const Coefficient& c) override {
    text += c.predictor;
    add("", {&c.origin, &c.frequency, &c.value});
    if (next) next->coefficient(s, c);
  }
  void forecast(const Station& s, const Forecast& f) override {
    add("forecast", {&f.origin, &f.year, &f.lead, &f.observed_at_origin, &f.forecast, &f.observed});
    if (next) next->forecast(s, f);
  }
};

std::optional<Problem> read(std::string_view file, std::size_t chunk, std::size_t buffer,
                            Sink& sink) {
  std::size_t at = 0;
  return read_output_file(
      [&](char* to, std::size_t size) {
        const std::size_t n = std::min({size, chunk ? chunk : size, file.size() - at});
        std::copy_n(file.data() + at, n, to);
        at += n;
        return n;
      },
      sink, buffer);
}

bool within(double v, double lo, double hi) {
  return std::isnan(v) || (v >= lo - 1e-9 && v <= hi + 1e-9);
}

// The probabilities of every case, as the verification gives them.
struct CaseProbabilities : VerificationOutput {
  void probabilities(const StationInfo&, const Case& c) override {
    if (std::isnan(c.p.below)) return;
    fuzz::check(within(c.p.below, 0, 1) && within(c.p.normal, 0, 1) && within(c.p.above, 0, 1),
                "a class probability outside 0 to 1");
    fuzz::check(std::fabs(c.p.below + c.p.normal + c.p.above - 1) < 1e-6,
                "class probabilities that do not add up to 1");
  }
};

void check_skill(const Skill& s) {
  fuzz::check(s.cases >= 0 && s.probabilistic_cases >= 0 && s.probabilistic_cases <= s.cases,
              "case counts out of order");
  fuzz::check(std::isnan(s.mae) || s.mae >= 0, "a negative mean absolute error");
  fuzz::check(std::isnan(s.rmse) || s.rmse >= 0, "a negative RMSE");
  fuzz::check(within(s.anomaly_correlation, -1, 1) && within(s.spearman, -1, 1),
              "a correlation outside -1 to 1");
  fuzz::check(within(s.roc_below, 0, 1) && within(s.roc_above, 0, 1), "a ROC area outside 0 to 1");
  for (double v : {s.rmsss, s.msss_climatology, s.msss_persistence, s.msss_ocn, s.hss, s.rpss,
                   s.bss_below, s.bss_above})
    fuzz::check(std::isnan(v) || v <= 1 + 1e-9, "a skill score above 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t control = in.byte();
  const std::size_t chunk = control & 7, buffer = 4096 + ((control >> 3) & 15);
  const bool verify = (control & 0x80) != 0;
  const std::string_view file = in.rest();

  VerifyOptions options;
  CaseProbabilities output;
  Verification verification(options, output);
  Log whole, chunked;
  if (verify) whole.next = &verification;
  const std::optional<Problem> a = read(file, 0, 1 << 20, whole);
  const std::optional<Problem> b = read(file, chunk, buffer, chunked);
  fuzz::check(a.has_value() == b.has_value() && whole.text == chunked.text,
              "the file read in chunks differs from the file read whole",
              whole.text.substr(0, 2000));
  if (a) {
    fuzz::check(a->line == b->line && a->message == b->message,
                "the problem of the file read in chunks differs", a->message + "\n" + b->message);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) + 1;
    fuzz::check(a->line <= lines, "a problem after the last line", a->message);
    fuzz::check(!a->message.empty(), "a problem without a message");
  } else {
    fuzz::check(!file.empty() && file.back() == '\n', "a file read whole without its line end");
  }
  if (!verify) return 0;
  verification.finish();
  for (const VerificationRow& r : verification.rows()) check_skill(r.skill);
  for (const OutlookRow& o : verification.outlook()) check_skill(o.hindcast.skill);
  return 0;
}
