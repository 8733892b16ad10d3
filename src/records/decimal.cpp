// Binary-to-decimal conversion: exact 64-bit fast paths for the few-digit
// fields, and the exact big-integer expansion behind them.
#include "records/decimal.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace wolb2::records::decimal {
namespace {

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
  while (i >= 0 && out.digits[static_cast<unsigned>(i)] == '9')
    out.digits[static_cast<unsigned>(i--)] = '0';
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

// For every binade [2^k, 2^(k+1)) of the normal floats: the decimal
// exponent of its smallest value, and the bits of the smallest float of the
// binade that reaches the next power of ten (a binade spans a factor of 2,
// so it holds at most one).
struct BinadeTable {
  std::int8_t low[256];
  std::uint32_t step[256];
  BinadeTable() {
    const PowerTable& t = powers();
    for (std::uint32_t b = 1; b < 255; ++b) {
      low[b] = static_cast<std::int8_t>(exponent_of_exact(std::bit_cast<float>(b << 23)));
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(t[low[b]]);
      step[b] = bits < ((b + 1) << 23) ? bits : 0xffffffffu;
    }
    low[0] = low[255] = 0;
    step[0] = step[255] = 0xffffffffu;
  }
};

const BinadeTable& binades() {
  static const BinadeTable table;
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fast paths

int exponent_of(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t b = bits >> 23;
  if (b != 0) {
    const BinadeTable& t = binades();
    return t.low[b] + (bits >= t.step[b] ? 1 : 0);
  }
  // Subnormal: step through the powers of ten.
  const PowerTable& t = powers();
  int e = PowerTable::LOW + 1;
  while (e < PowerTable::HIGH && magnitude >= t[e]) ++e;
  return e;
}

bool significant_fast(float magnitude, int count, std::uint32_t& n, int& e) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t b = bits >> 23;
  if (b == 0 || count > 9) return false;
  e = exponent_of(magnitude);
  const int p = count - e;  // n ~ magnitude x 10^p
  const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
  const int e2 = static_cast<int>(b) - 150;
  std::uint64_t r;
  bool up;
  if (p >= 0) {
    if (p > 12) return false;
    const std::uint64_t q = m * POW10[p];  // < 2^64
    if (e2 >= 0) {
      r = q << e2;  // exact, below 10^count
      up = false;
    } else {
      const int s = -e2;
      if (s > 63) return false;
      r = q >> s;
      up = (q & ((std::uint64_t(1) << s) - 1)) > (std::uint64_t(1) << (s - 1));
    }
  } else {
    const int j = -p;
    if (e2 >= 0) {
      if (e2 > 39) return false;
      const std::uint64_t whole = m << e2;  // < 2^63
      const std::uint64_t d = POW10[j];
      r = whole / d;
      up = whole % d > d / 2;
    } else {
      const std::uint64_t d = POW10[j] << -e2;  // 10^j x 2^s < 2^47 here
      r = m / d;
      up = m % d > d / 2;
    }
  }
  if (up && ++r == POW10[count]) {
    r = POW10[count - 1];
    ++e;
  }
  n = static_cast<std::uint32_t>(r);
  return true;
}

// ---------------------------------------------------------------------------
// The exact slow path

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
  char* p = put_number(buf + 9, limb[limbs - 1]);
  const std::size_t top = static_cast<std::size_t>(buf + 9 - p);
  std::memmove(buf, p, top);
  p = buf + top;
  for (int i = limbs - 2; i >= 0; --i) {
    put_digits(p + 9, limb[i], 9);
    p += 9;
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

}  // namespace wolb2::records::decimal
