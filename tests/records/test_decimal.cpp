// Properties of the number conversions over many random values: the fast
// integer path against the exact slow path, the exact expansion against the
// C library's exact printing, and reading random fields against a plain
// reference reading.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "records/decimal.h"
#include "records/edit_in.h"
#include "records/edit_out.h"

#ifndef WOLB2_PROPERTY_CASES
#define WOLB2_PROPERTY_CASES 1000000  // fewer under the sanitizers (see CMakeLists.txt)
#endif

namespace wolb2::records {
namespace {

constexpr long CASES = WOLB2_PROPERTY_CASES;

// Floats of every magnitude and both signs: random bit patterns, and values
// with few binary digits (exact halves and quarters of the shown digits
// among them), as the program's data and statistics give.
class Floats {
 public:
  explicit Floats(unsigned seed) : random_(seed) {}
  float next() {
    switch (random_() % 4) {
      case 0: {  // any finite float
        float f;
        do f = std::bit_cast<float>(static_cast<std::uint32_t>(random_()));
        while (!std::isfinite(f));
        return f;
      }
      case 1: {  // few binary digits: k / 2^j
        const float k =
            static_cast<float>(static_cast<std::int32_t>(random_() % 2000001) - 1000000);
        return std::ldexp(k, -static_cast<int>(random_() % 24));
      }
      case 2: {  // magnitudes the trace lines show
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        return d(random_) * std::pow(10.0f, static_cast<float>(random_() % 14) - 6.0f);
      }
      default: {  // decimal values near the rounding points of a few digits
        const double k =
            static_cast<double>(static_cast<std::int32_t>(random_() % 200001) - 100000);
        const double half = std::pow(10.0, -static_cast<double>(random_() % 9)) / 2;
        float f = static_cast<float>(k * half * 2 + half);
        for (std::uint32_t steps = random_() % 3; steps > 0; --steps) f = std::nextafter(f, 0.0f);
        return f;
      }
    }
  }
  std::uint32_t below(std::uint32_t n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

std::string field(void (*editor)(char*, int, int, float), int width, int digits, float x) {
  char buf[64];
  editor(buf, width, digits, x);
  return std::string(buf, static_cast<std::size_t>(width));
}

TEST(DecimalProperties, ExpansionIsTheExactValue) {
  Floats floats(1);
  for (long i = 0; i < CASES / 10; ++i) {
    const float x = std::fabs(floats.next());
    if (x == 0) continue;
    decimal::Expansion e;
    decimal::expand(x, e);
    // glibc prints the exact binary value when asked for enough digits.
    char want[200];
    std::snprintf(want, sizeof want, "%.*e", e.count - 1, static_cast<double>(x));
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%+03d", e.exponent - 1);
    std::string got(1, e.digits[0]);
    if (e.count > 1) {
      got += '.';
      got.append(e.digits.data() + 1, static_cast<std::size_t>(e.count - 1));
    }
    got += exponent;
    ASSERT_EQ(got, want) << std::hexfloat << x;
    // ... and no digit after those: the next digit printed is 0.
    char more[220];
    std::snprintf(more, sizeof more, "%.*e", e.count + 2, static_cast<double>(x));
    ASSERT_EQ(std::string(more).substr(static_cast<std::size_t>(e.count) + 1, 3), "000")
        << std::hexfloat << x;
  }
}

TEST(DecimalProperties, ExponentOfIsExact) {
  Floats floats(2);
  for (long i = 0; i < CASES / 10; ++i) {
    const float x = std::fabs(floats.next());
    if (x == 0) continue;
    ASSERT_EQ(decimal::exponent_of(x), decimal::exponent_of_exact(x)) << std::hexfloat << x;
  }
  for (float x = std::numeric_limits<float>::denorm_min(); std::isfinite(x); x *= 10.0f) {
    for (float y : {std::nextafter(x, 0.0f), x, std::nextafter(x, INFINITY)}) {
      if (y > 0) {
        ASSERT_EQ(decimal::exponent_of(y), decimal::exponent_of_exact(y)) << std::hexfloat << y;
      }
    }
  }
}

// The editors' fast path gives what the exact slow path gives, for the
// program's edit descriptors and beyond.
TEST(DecimalProperties, FixedFieldsFastMatchExact) {
  Floats floats(3);
  for (long i = 0; i < CASES; ++i) {
    const float x = floats.next();
    const int width = 1 + static_cast<int>(floats.below(16));
    const int digits =
        static_cast<int>(floats.below(static_cast<std::uint32_t>(std::min(width, 10))));
    ASSERT_EQ(field(edit::fixed, width, digits, x), field(edit::exact::fixed, width, digits, x))
        << "F" << width << "." << digits << " of " << std::hexfloat << x;
  }
}

TEST(DecimalProperties, GeneralFieldsFastMatchExact) {
  Floats floats(4);
  for (long i = 0; i < CASES; ++i) {
    const float x = floats.next();
    const int width = i % 3 == 0 ? 10 : i % 3 == 1 ? 11 : 6 + static_cast<int>(floats.below(12));
    const int digits = i % 3 == 2 ? 1 + static_cast<int>(floats.below(9)) : 4;
    ASSERT_EQ(field(edit::general, width, digits, x), field(edit::exact::general, width, digits, x))
        << "G" << width << "." << digits << " of " << std::hexfloat << x;
  }
}

TEST(DecimalProperties, ExponentAndListFieldsFastMatchExact) {
  Floats floats(5);
  for (long i = 0; i < CASES; ++i) {
    const float x = floats.next();
    if (i % 2 == 0) {
      char fast[32], exact[32];
      edit::list_real(fast, x);
      edit::exact::list_real(exact, x);
      ASSERT_EQ(std::string(fast, 16), std::string(exact, 16)) << "list of " << std::hexfloat << x;
    } else {
      const int digits = 1 + static_cast<int>(floats.below(9));
      const int width = digits + 4 + static_cast<int>(floats.below(4));
      ASSERT_EQ(field(edit::exponent, width, digits, x),
                field(edit::exact::exponent, width, digits, x))
          << "E" << width << "." << digits << " of " << std::hexfloat << x;
    }
  }
}

TEST(DecimalProperties, IntegerFields) {
  std::mt19937 random(6);
  for (long i = 0; i < CASES / 4; ++i) {
    const std::int32_t v = static_cast<std::int32_t>(random()) >> (random() % 32);
    const int width = 1 + static_cast<int>(random() % 11);
    char got[32];
    edit::integer(got, width, v);
    char want[32];
    std::snprintf(want, sizeof want, "%*d", width, v);
    const std::string w =
        std::strlen(want) > static_cast<std::size_t>(width) ? std::string(width, '*') : want;
    ASSERT_EQ(std::string(got, static_cast<std::size_t>(width)), w) << "I" << width << " of " << v;
  }
}

// A plain reading of a real field, as the rules say it: blanks out, a sign,
// digits with a point, an exponent; at most 18 significant digits; d
// implied fraction digits without a point; the nearest float.
std::optional<float> reference_real(const std::string& text, int d) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t') s += c;
  if (s.empty()) return 0.0f;
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point) return std::nullopt;
      point = true;
    } else {
      (point ? fraction : whole) += s[i];
    }
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long exponent = 0;
  if (i < s.size()) {
    if (std::string("EeDd").find(s[i]) != std::string::npos)
      ++i;
    else if (s[i] != '+' && s[i] != '-')
      return std::nullopt;
    bool minus = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000L);
    }
    if (minus) exponent = -exponent;
  }
  std::string all = whole + fraction;
  long scale = point ? -static_cast<long>(fraction.size()) : -d;
  const std::size_t first = all.find_first_not_of('0');
  float magnitude = 0.0f;
  if (first != std::string::npos) {
    all = all.substr(first);
    if (all.size() > 18) {
      scale += static_cast<long>(all.size() - 18);
      all.resize(18);
    }
    all += 'e';
    all += std::to_string(scale + exponent);
    magnitude = std::strtof(all.c_str(), nullptr);
  }
  return negative ? -magnitude : magnitude;
}

TEST(DecimalProperties, ReadingRandomRealFields) {
  std::mt19937 random(7);
  const std::string alphabet = "0123456789012345678901234567890123456789  ..+-+-EeDd\tx";
  for (long i = 0; i < CASES / 2; ++i) {
    std::string text;
    const std::size_t length = random() % 30;
    for (std::size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    const int d = static_cast<int>(random() % 6);
    float got = -77.0f;
    const bool ok = edit::read_real(text, d, got) == edit::InputFault::none;
    const std::optional<float> want = reference_real(text, d);
    ASSERT_EQ(ok, want.has_value()) << "\"" << text << "\"";
    if (ok) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(*want))
          << "\"" << text << "\" d=" << d << ": " << got << " not " << *want;
    }
  }
}

// Nine significant digits name a float: every float written so reads back.
TEST(DecimalProperties, NineDigitsReadBackExactly) {
  Floats floats(8);
  for (long i = 0; i < CASES / 2; ++i) {
    const float x = floats.next();
    char text[40];
    std::snprintf(text, sizeof text, i % 2 ? "%.8e" : "%.8E", static_cast<double>(x));
    float got = 0;
    ASSERT_EQ(edit::read_real(text, 3, got), edit::InputFault::none) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(x)) << text;
  }
}

}  // namespace
}  // namespace wolb2::records
