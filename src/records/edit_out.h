// The output editors: one function per edit family. Each writes its field's
// width of characters at `field`. The numeric editors may also scribble on
// the columns after a field narrower than WRITE_SLACK (up to field +
// WRITE_SLACK): every record under construction has that much room after
// its end, and a record's later fields overwrite them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wolb2::records::edit {

// How far from a field's start an editor may store, whatever the field's
// width: a few digits or blanks go out in one store of a whole block. The
// sinks of a write (transfer.h) keep this much room after every record;
// the guard test of the records' tests holds the editors to it.
inline constexpr std::size_t WRITE_SLACK = 16;

void integer(char* field, int width, std::int32_t value);        // Iw
void fixed(char* field, int width, int digits, float value);     // Fw.d
void exponent(char* field, int width, int digits, float value);  // Ew.d
void general(char* field, int width, int digits, float value);   // Gw.d
void text(char* field, int width, std::string_view value);       // Aw

// List output fields: an integer in 11 columns, a real in 16.
inline constexpr int LIST_INTEGER_WIDTH = 11;
inline constexpr int LIST_REAL_WIDTH = 16;
void list_real(char* field, float value);

// The same real editors on the exact slow path alone: what the editors
// above fall back on outside their fast path, and what tests hold them to.
namespace exact {
void fixed(char* field, int width, int digits, float value);
void exponent(char* field, int width, int digits, float value);
void general(char* field, int width, int digits, float value);
void list_real(char* field, float value);
}  // namespace exact

}  // namespace wolb2::records::edit
