// The mathematical functions of the run: worked out in extended precision
// and rounded to single precision; their errors are diagnostics on the
// error stream, and the run goes on.
#include <cmath>
#include <limits>
#include <string>

#include "records/edit_out.h"
#include "records/io_state.h"
#include "records/records.h"

namespace wolb2::records {

namespace {

// A real as a list output field shows it, without its leading blanks.
std::string real_text(float x) {
  char field[edit::LIST_REAL_WIDTH];
  edit::list_real(field, x);
  std::string s(field, sizeof field);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

}  // namespace

void Io::math_error(const char* function, const std::string& what) {
  if (journal_) {
    const std::string text = "\r\nwolb2: error of the mathematical function " +
                             std::string(function) + ": " + what + "\r\n  in routine " +
                             routine_chain() + "\r\n";
    journal_->texts_ += text;
    journal_->add(Journal::Op::diagnostic, static_cast<std::uint32_t>(text.size()), nullptr);
    return;
  }
  console_.flush();
  errors_ << "\r\nwolb2: error of the mathematical function " << function << ": " << what
          << "\r\n  in routine " << routine_chain() << "\r\n";
  errors_.flush();
}

float Io::power(float base, float exponent) {
  if (std::isnan(base)) return base;
  const std::string arguments =
      " (base " + real_text(base) + ", exponent " + real_text(exponent) + ")";
  if (base < 0 && exponent != 0) {
    math_error("power",
               "a negative number to a real power" + arguments + "; the result is not-a-number");
    return std::numeric_limits<float>::quiet_NaN();
  }
  if (base == 0 && exponent < 0) {
    math_error("power", "zero to a negative power" + arguments + "; the result is 0");
    return 0.0f;
  }
  if (base == 0 && exponent == 0) {
    math_error("power", "zero to the power 0" + arguments + "; the result is 1");
    return 1.0f;
  }
  return static_cast<float>(
      std::pow(static_cast<long double>(base), static_cast<long double>(exponent)));
}

float Io::root(float x) {
  if (x < 0) {
    math_error("square root", "the square root of a negative number (argument " + real_text(x) +
                                  "); the result is not-a-number");
    return std::numeric_limits<float>::quiet_NaN();
  }
  return static_cast<float>(std::sqrt(static_cast<long double>(x)));
}

}  // namespace wolb2::records
