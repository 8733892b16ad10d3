// The cosine and sine of the frequency predictors: of a single-precision
// argument, worked out in extended precision and stored in single
// precision, as the forecasts always were, by a faster way that gives the
// same bits.
#pragma once

namespace wolb2::engine {

float cosine(float ARG);
float sine(float ARG);

// The plain forms: the extended-precision functions themselves, rounded to
// single precision. What cosine and sine are held to.
float extended_cosine(float ARG);
float extended_sine(float ARG);

}  // namespace wolb2::engine
