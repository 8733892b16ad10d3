// Input editing: integer, real and text fields.
#include "records/edit_in.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace wolb2::records::edit {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// sig x 10^power to the nearest float, ties to even; beyond the range an
// infinity, below it a zero.
float nearest_float(std::uint64_t sig, std::int64_t power) {
  if (sig == 0) return 0.0f;
  // Both sig and 10^|power| exact floats: one correctly rounded float
  // operation is the nearest float (the usual case of a data field).
  constexpr float EXACT[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (sig <= (1u << 24) && power >= -10 && power <= 10) {
    const float s = static_cast<float>(sig);
    return power < 0 ? s / EXACT[-power] : s * EXACT[power];
  }
  // sig has at most 18 digits: far outside these powers the value is
  // certainly infinite or zero, and the text stays short.
  if (power > 60) return HUGE_VALF;
  if (power < -80) return 0.0f;
  char text[48];
  char* p = text + 24;
  char* begin = p;
  do {
    *--begin = static_cast<char>('0' + sig % 10);
    sig /= 10;
  } while (sig != 0);
  *p++ = 'e';
  std::int64_t e = power;
  if (e < 0) {
    *p++ = '-';
    e = -e;
  }
  char* e_begin = p;
  do {
    *p++ = static_cast<char>('0' + e % 10);
    e /= 10;
  } while (e != 0);
  for (char *a = e_begin, *b = p - 1; a < b; ++a, --b) std::swap(*a, *b);
  *p = '\0';
  // Digits and an exponent only: no decimal point, so no locale enters.
  // strtof rounds correctly to nearest, ties to even, and gives infinity on
  // overflow and zero or a subnormal on underflow.
  const int saved = errno;
  const float f = std::strtof(begin, nullptr);
  errno = saved;
  return f;
}

}  // namespace

InputFault read_integer(std::string_view field, std::int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && blank(field[i])) ++i;
  if (i == n) {
    value = 0;
    return InputFault::none;
  }
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
  std::int64_t magnitude = 0;
  bool any = false, too_big = false;
  for (; i < n; ++i) {
    const char c = field[i];
    if (blank(c)) continue;
    if (!digit(c)) return InputFault::bad_character;
    any = true;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) {
      too_big = true;
      magnitude = 2147483648LL + 1;
    }
  }
  if (!any) return InputFault::no_digits;
  if (too_big || magnitude > (negative ? 2147483648LL : 2147483647LL))
    return InputFault::out_of_range;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return InputFault::none;
}

InputFault read_real(std::string_view field, int digits, float& value) {
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && blank(field[i])) ++i;
  if (i == n) {
    value = 0.0f;
    return InputFault::none;
  }
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
  // The mantissa: at most 18 significant digits are kept; the digits after
  // them only scale the value.
  std::uint64_t sig = 0;
  int kept = 0;
  std::int64_t power = 0;
  bool any = false, point = false;
  for (; i < n; ++i) {
    const char c = field[i];
    if (blank(c)) continue;
    if (c == '.') {
      if (point) return InputFault::bad_character;
      point = true;
      continue;
    }
    if (!digit(c)) break;
    any = true;
    if (sig == 0 && c == '0') {
      if (point) --power;
    } else if (kept < 18) {
      sig = sig * 10 + static_cast<std::uint64_t>(c - '0');
      ++kept;
      if (point) --power;
    } else if (!point) {
      ++power;
    }
  }
  // The exponent: a letter E or D with an optional sign, or a sign alone.
  std::int64_t exponent = 0;
  if (i < n) {
    char c = field[i];
    bool exponent_negative = false;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      while (i < n && blank(field[i])) ++i;
      if (i < n && (field[i] == '+' || field[i] == '-')) exponent_negative = field[i++] == '-';
    } else if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++i;
    } else {
      return InputFault::bad_character;
    }
    bool exponent_digits = false;
    for (; i < n; ++i) {
      c = field[i];
      if (blank(c)) continue;
      if (!digit(c)) return InputFault::bad_character;
      exponent_digits = true;
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (!exponent_digits) return InputFault::no_digits;
    if (exponent_negative) exponent = -exponent;
  }
  if (!any) return InputFault::no_digits;
  if (!point) power -= digits;  // the last d digits are the fraction
  const float magnitude = nearest_float(sig, power + exponent);
  value = negative ? -magnitude : magnitude;
  return InputFault::none;
}

void read_text(std::string_view field, int width, std::string& item) {
  const std::size_t length = item.size();
  const std::size_t w = static_cast<std::size_t>(width);
  // The w-column field, blank beyond the record: its rightmost `length`
  // columns, or all w followed by blanks.
  const std::size_t from = w >= length ? w - length : 0;
  const std::size_t take = w >= length ? length : w;
  for (std::size_t k = 0; k < length; ++k) {
    const std::size_t column = from + k;
    item[k] = k < take && column < field.size() ? field[column] : ' ';
  }
}

const char* describe(InputFault fault) {
  switch (fault) {
    case InputFault::none:
      return "no fault";
    case InputFault::bad_character:
      return "a character that does not belong in a numeric field";
    case InputFault::no_digits:
      return "a numeric field without the digits it needs";
    case InputFault::out_of_range:
      return "an integer outside the 32-bit range";
  }
  return "an input fault";
}

}  // namespace wolb2::records::edit
