// The input editors: a field's characters to a value. A field is the next w
// columns of the record; columns beyond a short record are blanks, so a
// numeric editor is handed only the columns that exist.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wolb2::records::edit {

// Why a numeric field does not convert.
enum class InputFault : std::uint8_t {
  none,
  bad_character,  // a character that does not belong in the field
  no_digits,      // a sign, point or exponent without the digits it needs
  out_of_range,   // an integer outside the 32-bit range
};

InputFault read_integer(std::string_view field, std::int32_t& value);    // Iw
InputFault read_real(std::string_view field, int digits, float& value);  // Fw.d, Ew.d, Gw.d
// Aw into a text item of the item's length; `field` has the existing
// columns of the w-column field.
void read_text(std::string_view field, int width, std::string& item);

const char* describe(InputFault fault);

}  // namespace wolb2::records::edit
