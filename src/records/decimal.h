// Binary-to-decimal conversion of single-precision magnitudes, as the output
// editors need it: the digits of a value rounded to a number of fraction
// digits or of significant digits, by the record layer's rule (6 to 9 round
// up, 0 to 4 down, a 5 up only when some later digit of the exact expansion
// is non-zero, so an exact half goes toward zero).
//
// The fields the program writes show at most a few digits of a float, so
// the common case is done with exact 64-bit integer arithmetic (fixed_parts,
// significant_fast); whatever lies outside it takes the exact slow path, a
// big-integer expansion of the float. The editors only ask for digits and
// decide where they go.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace wolb2::records::decimal {

// ---------------------------------------------------------------------------
// The fast paths: false when the value lies outside them.

// The power of ten e with 0.1 x 10^e <= magnitude < 10^e, for a finite
// magnitude > 0 (before any rounding). Always exact.
int exponent_of(float magnitude);

// magnitude x 10^fraction rounded, split into its whole part and its
// `fraction` digits: value ~ whole + digits / 10^fraction, for
// fraction <= 9 and a whole part below 2^63.
inline bool fixed_parts(float magnitude, int fraction, std::uint64_t& whole, std::uint32_t& digits);

// The first `count` (1..9) significant digits of a finite magnitude > 0,
// rounded, as an integer n in [10^(count-1), 10^count), with e such that
// value ~ 0.n x 10^e (a carry out of the last digit, as 9.99 -> 10.0,
// raises e by one).
bool significant_fast(float magnitude, int count, std::uint32_t& n, int& e);

// ---------------------------------------------------------------------------
// The exact slow path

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

int exponent_of_exact(float magnitude);
// N = magnitude x 10^fraction, rounded (fraction >= 0).
void fixed_exact(float magnitude, int fraction, Digits& out);
// The first `count` (>= 1) significant digits, rounded (out.length() ==
// count); returns e as significant_fast does. magnitude > 0.
int significant_exact(float magnitude, int count, Digits& out);

// ---------------------------------------------------------------------------
// Writing digits

inline constexpr std::uint64_t POW10[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};

inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes exactly `count` digits of n (< 10^count, leading zeros) just before
// `end`; returns where they begin.
inline char* put_digits(char* end, std::uint32_t n, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + (n % 100) * 2, 2);
    n /= 100;
  }
  if (count == 1) *--end = static_cast<char>('0' + n);
  return end;
}

// Writes the digits of n > 0 without leading zeros just before `end`;
// returns where they begin.
inline char* put_number(char* end, std::uint64_t n) {
  while (n > 0xffffffffu) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + (n % 100) * 2, 2);
    n /= 100;
  }
  std::uint32_t m = static_cast<std::uint32_t>(n);
  while (m >= 100) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + (m % 100) * 2, 2);
    m /= 100;
  }
  if (m >= 10) {
    end -= 2;
    std::memcpy(end, DIGIT_PAIRS + m * 2, 2);
  } else {
    *--end = static_cast<char>('0' + m);
  }
  return end;
}

inline bool fixed_parts(float magnitude, int fraction, std::uint64_t& whole,
                        std::uint32_t& digits) {
  const std::uint32_t bits = __builtin_bit_cast(std::uint32_t, magnitude);
  const std::uint32_t b = bits >> 23;
  if (fraction > 9) return false;
  whole = 0;
  digits = 0;
  if (b == 0) return true;  // zero or subnormal: below 10^-37, nothing shows
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int e2 = static_cast<int>(b) - 150;
  if (e2 >= 0) {
    if (e2 > 39) return false;
    whole = m << e2;
    return true;
  }
  const int s = -e2;
  std::uint64_t part = m;  // the bits below the point
  if (s < 24) {
    whole = m >> s;
    part = m & ((std::uint64_t(1) << s) - 1);
  }
  if (s > 54) return true;  // part x 10^9 < 2^54 is at most half of 2^s: 0
  // part x 10^fraction < 2^54: the fraction digits and what they drop.
  const std::uint64_t q = part * POW10[fraction];
  const std::uint64_t rest = q & ((std::uint64_t(1) << s) - 1);
  const std::uint64_t f = (q >> s) + (rest > (std::uint64_t(1) << (s - 1)) ? 1 : 0);
  if (f == POW10[fraction]) {  // rounded up into the whole part
    ++whole;
    return true;
  }
  digits = static_cast<std::uint32_t>(f);
  return true;
}

}  // namespace wolb2::records::decimal
