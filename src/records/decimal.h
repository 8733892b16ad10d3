// Binary-to-decimal conversion of single-precision magnitudes, as the output
// editors need it: the digits of a value rounded to a number of fraction
// digits or of significant digits, by the record layer's rule (6 to 9 round
// up, 0 to 4 down, a 5 up only when some later digit of the exact expansion
// is non-zero, so an exact half goes toward zero).
//
// The fields the program writes show at most a few digits of a float, so
// the common case is done with exact integer arithmetic; magnitudes or digit
// counts beyond it take the exact slow path (a big-integer expansion of the
// float). The editors only ask for digits and decide where they go.
#pragma once

#include <array>
#include <cstdint>

namespace wolb2::records::decimal {

// The exact decimal expansion of a finite non-zero magnitude:
// value = 0.D1 D2 ... Dn x 10^exponent, D1 and Dn non-zero.
struct Expansion {
  std::array<char, 120> digits;  // '1'..'9' first, '0'..'9' after
  int count = 0;
  int exponent = 0;
};
void expand(float magnitude, Expansion& out);

// The decimal digits of a non-negative integer N: `count` stored digits
// followed by `zeros` implied zeros; N = 0 has no digits at all.
struct Digits {
  std::array<char, 128> digits;
  int count = 0;
  int zeros = 0;
  int length() const { return count + zeros; }
  char at(int i) const { return i < count ? digits[static_cast<unsigned>(i)] : '0'; }
};

// The power of ten e with 0.1 x 10^e <= magnitude < 10^e, for a finite
// magnitude > 0 (before any rounding).
int exponent_of(float magnitude);

// N = magnitude x 10^fraction, rounded by the layer's rule (fraction >= 0).
void fixed(float magnitude, int fraction, Digits& out);

// The first `count` significant digits (count >= 1) of a finite magnitude
// > 0, rounded by the layer's rule: value ~ 0.D1..Dcount x 10^e; returns e
// (a carry out of the last digit, as 9.99 -> 10.0, raises e by one).
// out.length() == count.
int significant(float magnitude, int count, Digits& out);

// The same from the exact expansion alone: the slow path for the extreme
// magnitudes, and the reference the fast path is tested against.
int exponent_of_exact(float magnitude);
void fixed_exact(float magnitude, int fraction, Digits& out);
int significant_exact(float magnitude, int count, Digits& out);

}  // namespace wolb2::records::decimal
