// Binary-to-decimal conversion: an exact integer fast path for the few-digit
// fields, and the exact big-integer expansion behind it.
#include "records/decimal.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace wolb2::records::decimal {
namespace {

using u128 = unsigned __int128;

// magnitude = m x 2^e2 with m < 2^24.
struct Binary {
  std::uint32_t m;
  int e2;
};

Binary split(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude) & 0x7fffffffu;
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t fraction = bits & 0x7fffffu;
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000u, static_cast<int>(biased) - 150};
}

constexpr std::uint64_t POW10[20] = {1ull,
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

u128 pow10_wide(int k) {  // 10^k for 0 <= k <= 38
  if (k < 20) return POW10[k];
  return static_cast<u128>(POW10[19]) * POW10[k - 19];
}

// Two-digit pairs for writing integers.
constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of n ending just before `end`; returns where they begin.
char* digits_before(char* end, std::uint64_t n) {
  while (n >= 100) {
    const unsigned pair = static_cast<unsigned>(n % 100) * 2;
    n /= 100;
    *--end = PAIRS[pair + 1];
    *--end = PAIRS[pair];
  }
  if (n >= 10) {
    const unsigned pair = static_cast<unsigned>(n) * 2;
    *--end = PAIRS[pair + 1];
    *--end = PAIRS[pair];
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

void set_integer(u128 n, Digits& out) {
  out.zeros = 0;
  if (n == 0) {
    out.count = 0;
    return;
  }
  char buf[48];
  char* end = buf + sizeof buf;
  char* begin;
  if (n <= std::numeric_limits<std::uint64_t>::max()) {
    begin = digits_before(end, static_cast<std::uint64_t>(n));
  } else {
    // Low 19 digits with leading zeros kept, then the rest.
    const std::uint64_t low = static_cast<std::uint64_t>(n % POW10[19]);
    char* low_begin = digits_before(end, low);
    while (low_begin > end - 19) *--low_begin = '0';
    begin = digits_before(low_begin, static_cast<std::uint64_t>(n / POW10[19]));
  }
  out.count = static_cast<int>(end - begin);
  std::memcpy(out.digits.data(), begin, static_cast<std::size_t>(out.count));
}

// N = the first k digits of the expansion (k may be 0 or below), rounded by
// the layer's rule. Returns true when the rounding carried into a new
// leading digit (N = 10^k).
bool keep_digits(const Expansion& x, int k, Digits& out) {
  out.count = 0;
  out.zeros = 0;
  if (k < 0) return false;
  if (k >= x.count) {
    std::memcpy(out.digits.data(), x.digits.data(), static_cast<std::size_t>(x.count));
    out.count = x.count;
    out.zeros = k - x.count;
    return false;
  }
  const char next = x.digits[static_cast<unsigned>(k)];
  // The expansion has no trailing zeros: any digit after a 5 is non-zero.
  const bool up = next > '5' || (next == '5' && k + 1 < x.count);
  std::memcpy(out.digits.data(), x.digits.data(), static_cast<std::size_t>(k));
  out.count = k;
  if (!up) return false;
  int i = k - 1;
  while (i >= 0 && out.digits[static_cast<unsigned>(i)] == '9') out.digits[static_cast<unsigned>(i--)] = '0';
  if (i >= 0) {
    ++out.digits[static_cast<unsigned>(i)];
    return false;
  }
  out.digits[0] = '1';
  out.count = 1;
  out.zeros = k;
  return true;
}

// The smallest float at or above 10^k, for k = -46 .. 39 (10^39 lies above
// every float: infinity).
struct PowerTable {
  static constexpr int LOW = -46, HIGH = 39;
  float at_least[HIGH - LOW + 1];
  PowerTable() {
    for (int k = LOW; k <= HIGH; ++k) {
      float f = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
      const auto reaches = [k](float v) { return v != 0 && exponent_of_exact(v) >= k + 1; };
      if (!std::isinf(f)) {
        while (!reaches(f)) f = std::nextafter(f, std::numeric_limits<float>::infinity());
        for (float below = std::nextafter(f, 0.0f); below > 0 && reaches(below);
             below = std::nextafter(f, 0.0f))
          f = below;
      }
      at_least[k - LOW] = f;
    }
  }
  float operator[](int k) const { return at_least[k - LOW]; }
};

const PowerTable& powers() {
  static const PowerTable table;
  return table;
}

}  // namespace

void expand(float magnitude, Expansion& out) {
  const Binary b = split(magnitude);
  // A big integer in base 10^9, least significant limb first:
  // m x 2^e2 for e2 >= 0, m x 5^-e2 (= magnitude x 10^-e2) otherwise.
  constexpr std::uint32_t BASE = 1000000000u;
  std::uint32_t limb[16] = {b.m};
  int limbs = 1;
  const auto multiply = [&](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < limbs; ++i) {
      const std::uint64_t t = static_cast<std::uint64_t>(limb[i]) * factor + carry;
      limb[i] = static_cast<std::uint32_t>(t % BASE);
      carry = t / BASE;
    }
    while (carry != 0) {
      limb[limbs++] = static_cast<std::uint32_t>(carry % BASE);
      carry /= BASE;
    }
  };
  int scale = 0;
  if (b.e2 >= 0) {
    int k = b.e2;
    for (; k >= 29; k -= 29) multiply(1u << 29);
    if (k > 0) multiply(1u << k);
  } else {
    int k = -b.e2;
    for (; k >= 13; k -= 13) multiply(1220703125u);  // 5^13
    std::uint32_t five = 1;
    for (; k > 0; --k) five *= 5;
    multiply(five);
    scale = b.e2;
  }
  char buf[16 * 9];
  char* p = buf;
  {
    char top[10];
    char* end = top + sizeof top;
    char* begin = digits_before(end, limb[limbs - 1]);
    std::memcpy(p, begin, static_cast<std::size_t>(end - begin));
    p += end - begin;
  }
  for (int i = limbs - 2; i >= 0; --i) {
    char* end = p + 9;
    char* begin = digits_before(end, limb[i]);
    while (begin > p) *--begin = '0';
    p = end;
  }
  const int length = static_cast<int>(p - buf);
  int count = length;
  while (count > 1 && buf[count - 1] == '0') --count;
  std::memcpy(out.digits.data(), buf, static_cast<std::size_t>(count));
  out.count = count;
  out.exponent = length + scale;
}

int exponent_of_exact(float magnitude) {
  Expansion x;
  expand(magnitude, x);
  return x.exponent;
}

void fixed_exact(float magnitude, int fraction, Digits& out) {
  if (magnitude == 0) {
    out.count = out.zeros = 0;
    return;
  }
  Expansion x;
  expand(magnitude, x);
  keep_digits(x, x.exponent + fraction, out);
}

int significant_exact(float magnitude, int count, Digits& out) {
  Expansion x;
  expand(magnitude, x);
  if (keep_digits(x, count, out)) {
    out.zeros = count - 1;  // 10^count is 0.1 x 10^(e+1)
    return x.exponent + 1;
  }
  return x.exponent;
}

int exponent_of(float magnitude) {
  const PowerTable& t = powers();
  // log10(2) ~ 0.30103 applied to the binary exponent; then step to the
  // exact power of ten (at most a step or two).
  const int binary = std::ilogb(magnitude);
  int e = (binary * 1233 >> 12) + 1;
  if (e > PowerTable::HIGH) e = PowerTable::HIGH;
  if (e < PowerTable::LOW + 1) e = PowerTable::LOW + 1;
  while (e < PowerTable::HIGH && magnitude >= t[e]) ++e;
  while (e > PowerTable::LOW + 1 && magnitude < t[e - 1]) --e;
  return e;
}

void fixed(float magnitude, int fraction, Digits& out) {
  if (magnitude == 0) {
    out.count = out.zeros = 0;
    return;
  }
  const Binary b = split(magnitude);
  if (fraction > 19 || b.e2 > 39) return fixed_exact(magnitude, fraction, out);
  const u128 q = static_cast<u128>(b.m) * POW10[fraction];  // < 2^88
  if (b.e2 >= 0) return set_integer(q << b.e2, out);
  const int s = -b.e2;
  if (s >= 89) {  // q < 2^88 is at most half of 2^s: rounds to 0
    out.count = out.zeros = 0;
    return;
  }
  u128 n = q >> s;
  const u128 rest = q & ((static_cast<u128>(1) << s) - 1);
  if (rest > (static_cast<u128>(1) << (s - 1))) ++n;
  set_integer(n, out);
}

int significant(float magnitude, int count, Digits& out) {
  if (count > 19) return significant_exact(magnitude, count, out);
  int e = exponent_of(magnitude);
  const int p = count - e;
  const Binary b = split(magnitude);
  std::uint64_t n;
  bool up;
  if (p >= 0) {
    if (p > 31) return significant_exact(magnitude, count, out);
    const u128 q = static_cast<u128>(b.m) * pow10_wide(p);  // < 2^128
    if (b.e2 >= 0) {
      n = static_cast<std::uint64_t>(q << b.e2);  // exact, below 10^count
      up = false;
    } else {
      const int s = -b.e2;
      if (s >= 128) return significant_exact(magnitude, count, out);
      n = static_cast<std::uint64_t>(q >> s);
      const u128 rest = q & ((static_cast<u128>(1) << s) - 1);
      up = rest > (static_cast<u128>(1) << (s - 1));
    }
  } else {
    const int j = -p;
    if (b.e2 >= 0) {
      if (j > 38) return significant_exact(magnitude, count, out);
      const u128 whole = static_cast<u128>(b.m) << b.e2;
      const u128 d = pow10_wide(j);
      n = static_cast<std::uint64_t>(whole / d);
      up = whole % d > d / 2;
    } else {
      const int s = -b.e2;
      if (j > 19 || s > 40) return significant_exact(magnitude, count, out);
      const u128 d = static_cast<u128>(POW10[j]) << s;
      n = static_cast<std::uint64_t>(b.m / d);
      up = b.m % d > d / 2;
    }
  }
  if (up && ++n == POW10[count]) {
    n = POW10[count - 1];
    ++e;
  }
  set_integer(n, out);
  return e;
}

}  // namespace wolb2::records::decimal
