#include "forecast/trigonometry.h"

#include <cmath>

namespace wolb2::engine {

namespace {

// The extended-precision functions are slow (their argument reduction is
// a multi-word one), so each value is first taken in double precision,
// which is exact whenever it can be vouched for: the double function is
// within a few units in its last place of the true value, and the
// extended one within a few units in its own (a relative 2^-62); so both
// lie within a relative 2^-50 of the double value v. Rounding to single
// precision is monotonic: when v - 2^-50|v| and v + 2^-50|v| round to the
// same float, every value between them does, the extended function's
// among them. Otherwise (about one value in 2^25, and not-a-number) the
// extended function itself is taken.
float rounded_as_extended(double v, float (*extended)(float), float ARG) {
  const float f = static_cast<float>(v);
  const double margin = std::fabs(v) * 0x1p-50;
  if (static_cast<float>(v - margin) == f && static_cast<float>(v + margin) == f) return f;
  return extended(ARG);
}

}  // namespace

float extended_cosine(float ARG) {
  return static_cast<float>(std::cos(static_cast<long double>(ARG)));
}
float extended_sine(float ARG) {
  return static_cast<float>(std::sin(static_cast<long double>(ARG)));
}

float cosine(float ARG) {
  return rounded_as_extended(std::cos(static_cast<double>(ARG)), extended_cosine, ARG);
}
float sine(float ARG) {
  return rounded_as_extended(std::sin(static_cast<double>(ARG)), extended_sine, ARG);
}

}  // namespace wolb2::engine
