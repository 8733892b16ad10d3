// Output editing: where the digits of a value go in its field.
#include "records/edit_out.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "records/decimal.h"

namespace wolb2::records::edit {
namespace {

void fill(char* field, int width, char c) { std::memset(field, c, static_cast<std::size_t>(width)); }

// Not-a-number and the infinities fill their field; true when done.
bool special(char* field, int width, float value) {
  if (std::isnan(value)) {
    fill(field, width, '?');
    return true;
  }
  if (std::isinf(value)) {
    fill(field, width, value < 0 ? '-' : '+');
    return true;
  }
  return false;
}

// The value N x 10^-digits right-justified in the field, with "0" before the
// point when a column is free for it; the overflow filler when it needs more
// columns than the field has.
void place_fixed(char* field, int width, int digits, const decimal::Digits& n, bool negative) {
  const int length = n.length();
  const int whole = length > digits ? length - digits : 0;
  const bool sign = negative && length > 0;  // no sign when every shown digit is 0
  const int need = whole + 1 + digits + (sign ? 1 : 0);
  if (need > width) return fill(field, width, '*');
  char* p = field + width;
  int i = length - 1;
  for (int k = 0; k < digits; ++k, --i) *--p = i >= 0 ? n.at(i) : '0';
  *--p = '.';
  for (; i >= 0; --i) *--p = n.at(i);
  if (whole == 0 && need < width) *--p = '0';
  if (sign) *--p = '-';
  fill(field, static_cast<int>(p - field), ' ');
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

}  // namespace

void integer(char* field, int width, std::int32_t value) {
  const bool negative = value < 0;
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char buf[12];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  const int length = static_cast<int>(end - p);
  if (length > width) return fill(field, width, '*');
  fill(field, width - length, ' ');
  std::memcpy(field + width - length, p, static_cast<std::size_t>(length));
}

void fixed(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  decimal::Digits n;
  decimal::fixed(std::fabs(value), digits, n);
  place_fixed(field, width, digits, n, std::signbit(value));
}

void exponent(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  if (digits < 1) return fill(field, width, '*');
  const float magnitude = std::fabs(value);
  decimal::Digits n;
  int e = 0;
  if (magnitude == 0) {
    n.count = 0;
    n.zeros = digits;
  } else {
    e = decimal::significant(magnitude, digits, n);
  }
  const bool sign = std::signbit(value) && magnitude != 0;
  const int need = (sign ? 1 : 0) + 1 + digits + 4;
  char tail[4];
  if (need > width || !exponent_part(tail, e)) return fill(field, width, '*');
  char* p = field + width - 4;
  std::memcpy(p, tail, 4);
  for (int i = digits - 1; i >= 0; --i) *--p = n.at(i);
  *--p = '.';
  if (need < width) *--p = '0';
  if (sign) *--p = '-';
  fill(field, static_cast<int>(p - field), ' ');
}

void general(char* field, int width, int digits, float value) {
  if (special(field, width, value)) return;
  const float magnitude = std::fabs(value);
  if (magnitude == 0) return exponent(field, width, digits, value);
  // The form is chosen from the value before rounding.
  const int e = decimal::exponent_of(magnitude);
  if (e < 0 || e > digits) return exponent(field, width, digits, value);
  const int fixed_width = width - 4;
  if (fixed_width < 1) return fill(field, width, '*');
  fixed(field, fixed_width, digits - e, value);
  fill(field + fixed_width, 4, ' ');
}

void text(char* field, int width, std::string_view value) {
  const int length = static_cast<int>(value.size());
  if (width > length) {
    fill(field, width - length, ' ');
    std::memcpy(field + width - length, value.data(), value.size());
  } else {
    std::memcpy(field, value.data(), static_cast<std::size_t>(width));
  }
}

void list_real(char* field, float value) {
  constexpr int W = LIST_REAL_WIDTH;
  if (special(field, W, value)) return;
  const float magnitude = std::fabs(value);
  if (magnitude != 0 && magnitude < 1000000.0f && decimal::exponent_of(magnitude) >= 0)
    return fixed(field, W, 8, value);
  // One digit before the point and eight after: nine significant digits.
  decimal::Digits n;
  int e = 1;
  if (magnitude == 0) {
    n.count = 0;
    n.zeros = 9;
  } else {
    e = decimal::significant(magnitude, 9, n);
  }
  char* p = field + W - 4;
  exponent_part(p, e - 1);
  for (int i = 8; i >= 1; --i) *--p = n.at(i);
  *--p = '.';
  *--p = n.at(0);
  if (std::signbit(value) && magnitude != 0) *--p = '-';
  fill(field, static_cast<int>(p - field), ' ');
}

}  // namespace wolb2::records::edit
