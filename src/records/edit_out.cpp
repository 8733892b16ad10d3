// Output editing: where the digits of a value go in its field.
#include "records/edit_out.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "records/decimal.h"

static_assert(std::endian::native == std::endian::little,
              "the digit words are laid out little-endian");

namespace wolb2::records::edit {
namespace {

void fill(char* field, int width, char c) {
  std::memset(field, c, static_cast<std::size_t>(width));
}

// A block of blanks stored at once.
constexpr char BLANKS[WRITE_SLACK + 1] = "                ";
static_assert(BLANKS[WRITE_SLACK - 1] == ' ');

// Blanks from `field` up to `p`: a field's few leading columns, with a
// store or two rather than a call.
void blanks_before(char* field, char* p) {
  const std::size_t n = static_cast<std::size_t>(p - field);
  if (n >= 8) {
    if (n > 16) return fill(field, static_cast<int>(n), ' ');  // more than two stores of 8
    std::memcpy(field, BLANKS, 8);
    std::memcpy(p - 8, BLANKS, 8);
  } else if (n >= 4) {
    std::memcpy(field, BLANKS, 4);
    std::memcpy(p - 4, BLANKS, 4);
  } else {
    for (char* c = field; c < p; ++c) *c = ' ';
  }
}

// Not-a-number and the infinities fill their field; true when done.
bool special(char* field, int width, float value) {
  if ((std::bit_cast<std::uint32_t>(value) & 0x7f800000u) != 0x7f800000u) return false;
  fill(field, width, std::isnan(value) ? '?' : std::signbit(value) ? '-' : '+');
  return true;
}

// The exponent part of the E form: "E+05", or "+123" for three digits.
// Returns false when the exponent has more than three digits.
bool exponent_part(char* out, int e) {
  const char sign = e < 0 ? '-' : '+';
  const int a = e < 0 ? -e : e;
  if (a <= 99) {
    out[0] = 'E';
    out[1] = sign;
    out[2] = static_cast<char>('0' + a / 10);
    out[3] = static_cast<char>('0' + a % 10);
    return true;
  }
  if (a <= 999) {
    out[0] = sign;
    out[1] = static_cast<char>('0' + a / 100);
    out[2] = static_cast<char>('0' + a / 10 % 10);
    out[3] = static_cast<char>('0' + a % 10);
    return true;
  }
  return false;
}

// Blanks over the field first, so that the digits need not count them:
// one block for the usual narrow field.
inline void blank_field(char* field, int width) {
  if (width <= static_cast<int>(WRITE_SLACK)) {
    std::memcpy(field, BLANKS, WRITE_SLACK);
  } else {
    fill(field, width, ' ');
  }
}

// The whole digits of n before `end` (after blank_field), without a branch
// on their number in the usual case n < 10^4 with 4 columns free; then the
// sign. `room` columns are free before `end`, and n fits them.
inline void place_whole(char* field, char* end, int room, std::uint64_t n, bool sign) {
  char* p;
  if (n < 10000 && room >= 4) {
    // Four digits in one word (first digit in the lowest byte, x86-64 being
    // little-endian), their leading zeros turned into blanks.
    const std::uint32_t v = static_cast<std::uint32_t>(n);
    std::uint16_t high, low;
    std::memcpy(&high, decimal::DIGIT_PAIRS + v / 100 * 2, 2);
    std::memcpy(&low, decimal::DIGIT_PAIRS + v % 100 * 2, 2);
    const int length = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
    const std::uint32_t zeros =
        (std::uint32_t(1) << (8 * (4 - length))) - 1;  // their bytes (first in memory)
    const std::uint32_t word = ((std::uint32_t(low) << 16 | high) & ~zeros) | (0x20202020u & zeros);
    std::memcpy(end - 4, &word, 4);
    p = end - length;
  } else if (n < 100 && room >= 2) {
    std::memcpy(end - 2, decimal::DIGIT_PAIRS + n * 2, 2);
    if (n < 10) end[-2] = ' ';
    p = end - (n < 10 ? 1 : 2);
  } else {
    p = n != 0 ? decimal::put_number(end, n) : room > 0 ? end - 1 : end;
    if (n == 0 && room > 0) *p = '0';
  }
  if (p > field) p[-1] = sign ? '-' : ' ';
}

// The `count` (0..4) digits of f < 10^count just before `end`, in one
// four-byte store whatever their number: the four digits of
// f x 10^(4 - count) go from end - count on, so the store runs 4 - count
// columns past `end` (the caller's scribble room). A loop over the digits
// would instead take a branch per digit whose count changes field to field.
inline char* put_four_or_fewer(char* end, std::uint32_t f, int count) {
  const std::uint32_t v = f * static_cast<std::uint32_t>(decimal::POW10[4 - count]);
  std::uint16_t high, low;
  std::memcpy(&high, decimal::DIGIT_PAIRS + v / 100 * 2, 2);
  std::memcpy(&low, decimal::DIGIT_PAIRS + v % 100 * 2, 2);
  const std::uint32_t word = std::uint32_t(low) << 16 | high;  // first digit in the lowest byte
  std::memcpy(end - count, &word, 4);
  return end - count;
}

// Fw.d from the rounded value's whole part and fraction digits: right-
// justified, "0" before the point when a column is free for it, no sign
// when every shown digit is 0, the overflow filler when it does not fit.
void place_fixed(char* field, int width, int digits, std::uint64_t whole, std::uint32_t fraction,
                 bool negative) {
  const bool sign = negative && (whole != 0 || fraction != 0);
  const int room = width - 1 - digits - (sign ? 1 : 0);  // columns for the whole part
  if (room < 0 || (whole != 0 && room < 20 && whole >= decimal::POW10[room]))
    return fill(field, width, '*');
  blank_field(field, width);
  // Up to four fraction digits in one store when its overrun stays within
  // the columns from the field's start that the editors may scribble on.
  char* point = (digits <= 4 && width + 4 - digits <= static_cast<int>(WRITE_SLACK)
                     ? put_four_or_fewer(field + width, fraction, digits)
                     : decimal::put_digits(field + width, fraction, digits)) -
                1;
  *point = '.';
  // A 0 stands before the point only when a column is free for it (the
  // sign, if any, is counted in room already).
  place_whole(field, point, room, whole, sign);
}

// The same from an exact digit string N (value N / 10^digits).
void place_fixed_digits(char* field, int width, int digits, const decimal::Digits& n,
                        bool negative) {
  const int length = n.length();
  const int whole = length > digits ? length - digits : 0;
  const bool sign = negative && length > 0;
  const int need = whole + 1 + digits + (sign ? 1 : 0);
  if (need > width) return fill(field, width, '*');
  char* p = field + width;
  int i = length - 1;
  for (int k = 0; k < digits; ++k, --i) *--p = i >= 0 ? n.at(i) : '0';
  *--p = '.';
  for (; i >= 0; --i) *--p = n.at(i);
  if (whole == 0 && need < width) *--p = '0';
  if (sign) *--p = '-';
  blanks_before(field, p);
}

// Ew.d from its significant digits (`at(i)` gives digit i) and exponent.
template <typename DigitAt>
void place_exponent(char* field, int width, int digits, int e, bool sign, DigitAt at) {
  const int need = (sign ? 1 : 0) + 1 + digits + 4;
  char* p = field + width - 4;
  if (need > width || !exponent_part(p, e)) return fill(field, width, '*');
  for (int i = digits - 1; i >= 0; --i) *--p = at(i);
  *--p = '.';
  if (need < width) *--p = '0';
  if (sign) *--p = '-';
  blanks_before(field, p);
}

void place_exponent_fast(char* field, int width, int digits, std::uint32_t n, int e, bool sign) {
  const int need = (sign ? 1 : 0) + 1 + digits + 4;
  char* p = field + width - 4;
  if (need > width || !exponent_part(p, e)) return fill(field, width, '*');
  p = decimal::put_digits(p, n, digits);
  *--p = '.';
  if (need < width) *--p = '0';
  if (sign) *--p = '-';
  blanks_before(field, p);
}

// The list form of a real outside the fixed range: one digit, the point,
// eight digits and the exponent, right-justified in 16 columns.
template <typename DigitAt>
void place_list_exponent(char* field, int e, bool sign, DigitAt at) {
  char* p = field + LIST_REAL_WIDTH - 4;
  exponent_part(p, e - 1);
  for (int i = 8; i >= 1; --i) *--p = at(i);
  *--p = '.';
  *--p = at(0);
  if (sign) *--p = '-';
  blanks_before(field, p);
}

bool list_fixed_form(float magnitude) {
  return magnitude != 0 && magnitude < 1000000.0f && decimal::exponent_of(magnitude) >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The exact slow path

namespace exact {

void fixed(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  decimal::Digits n;
  decimal::fixed_exact(std::fabs(value), digits, n);
  place_fixed_digits(field, width, digits, n, std::signbit(value));
}

void exponent(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  if (digits < 1) return fill(field, width, '*');
  const float magnitude = std::fabs(value);
  if (magnitude == 0)
    return place_exponent(field, width, digits, 0, false, [](int) { return '0'; });
  decimal::Digits n;
  const int e = decimal::significant_exact(magnitude, digits, n);
  place_exponent(field, width, digits, e, std::signbit(value), [&n](int i) { return n.at(i); });
}

void general(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  const float magnitude = std::fabs(value);
  if (magnitude == 0) return exponent(field, width, digits, value);
  // The form is chosen from the value before rounding.
  const int e = decimal::exponent_of_exact(magnitude);
  if (e < 0 || e > digits) return exponent(field, width, digits, value);
  if (width < 5) return fill(field, width, '*');
  fixed(field, width - 4, digits - e, value);
  fill(field + width - 4, 4, ' ');
}

void list_real(char* field, float value) {
  if (special(field, LIST_REAL_WIDTH, value)) return;
  const float magnitude = std::fabs(value);
  if (magnitude != 0 && magnitude < 1000000.0f && decimal::exponent_of_exact(magnitude) >= 0)
    return fixed(field, LIST_REAL_WIDTH, 8, value);
  if (magnitude == 0) return place_list_exponent(field, 1, false, [](int) { return '0'; });
  decimal::Digits n;
  const int e = decimal::significant_exact(magnitude, 9, n);
  place_list_exponent(field, e, std::signbit(value), [&n](int i) { return n.at(i); });
}

}  // namespace exact

// ---------------------------------------------------------------------------
// The editors: the exact 64-bit path for the digits the program's fields
// show, the exact slow path beyond it.

void integer(char* field, int width, std::int32_t value) {
  const bool negative = value < 0;
  const std::uint32_t magnitude =
      negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int room = width - (negative ? 1 : 0);
  if (room < 10 && (room <= 0 || magnitude >= decimal::POW10[room])) return fill(field, width, '*');
  blank_field(field, width);
  // 0 is written as "0": a column is always free for it.
  place_whole(field, field + width, room, magnitude, negative);
}

namespace {

// Fw.d of a finite value.
inline void fixed_finite(char* field, int width, int digits, float value) {
  std::uint64_t whole;
  std::uint32_t fraction;
  if (!decimal::fixed_parts(std::fabs(value), digits, whole, fraction))
    return exact::fixed(field, width, digits, value);
  place_fixed(field, width, digits, whole, fraction, std::signbit(value));
}

}  // namespace

void fixed(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  fixed_finite(field, width, digits, value);
}

void exponent(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  const float magnitude = std::fabs(value);
  std::uint32_t n;
  int e;
  if (magnitude == 0 && digits <= 9) return place_exponent_fast(field, width, digits, 0, 0, false);
  if (digits < 1 || !decimal::significant_fast(magnitude, digits, n, e))
    return exact::exponent(field, width, digits, value);
  place_exponent_fast(field, width, digits, n, e, std::signbit(value));
}

namespace {

// exponent_of(magnitude) when 0.1 <= magnitude < 10^digits and digits <= 9,
// and -1 otherwise, by comparisons alone: 1, 10, .., 10^9 are floats, and
// 0x1.99999ap-4 is the least float at or above 0.1.
inline int fixed_range_exponent(float magnitude, int digits) {
  static constexpr float POWERS[10] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f};
  if (!(magnitude >= 0x1.99999ap-4f && magnitude < POWERS[digits])) return -1;
  int e = 0;
  for (int k = 0; k < digits; ++k) e += magnitude >= POWERS[k] ? 1 : 0;
  return e;
}

}  // namespace

void general(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  const float magnitude = std::fabs(value);
  if (magnitude == 0) return exponent(field, width, digits, value);
  // The form is chosen from the value before rounding.
  const int e = digits >= 1 && digits <= 9 ? fixed_range_exponent(magnitude, digits)
                                           : decimal::exponent_of(magnitude);
  if (e < 0 || e > digits) return exponent(field, width, digits, value);
  // The fixed part, and four blanks after it even when it overflows.
  if (width < 5) return fill(field, width, '*');
  fixed_finite(field, width - 4, digits - e, value);
  std::memcpy(field + width - 4, "    ", 4);
}

void text(char* field, int width, std::string_view value) {
  // "A" with an empty text is a field of no columns: nothing to copy, and
  // neither the field nor the text need have storage.
  if (width <= 0) return;
  const int length = static_cast<int>(value.size());
  if (width > length) {
    fill(field, width - length, ' ');
    if (length != 0) std::memcpy(field + width - length, value.data(), value.size());
  } else {
    std::memcpy(field, value.data(), static_cast<std::size_t>(width));
  }
}

void list_real(char* field, float value) {
  if (special(field, LIST_REAL_WIDTH, value)) return;
  const float magnitude = std::fabs(value);
  if (list_fixed_form(magnitude)) return fixed_finite(field, LIST_REAL_WIDTH, 8, value);
  std::uint32_t n = 0;
  int e = 1;
  if (magnitude != 0 && !decimal::significant_fast(magnitude, 9, n, e))
    return exact::list_real(field, value);
  char digits[9];
  decimal::put_digits(digits + 9, n, 9);  // all zeros for 0
  place_list_exponent(field, e, std::signbit(value) && magnitude != 0,
                      [&digits](int i) { return digits[i]; });
}

}  // namespace wolb2::records::edit
