// The wolb2-records command: the record layer from the command line, to see
// how a layout reads or writes a record and to check the layer in bulk.
//
//   wolb2-records write LAYOUT TYPE:VALUE...   the records, one per line
//   wolb2-records read LAYOUT                  each transfer's values, from
//                                              the records on the input
//   wolb2-records write --batch                lines: LAYOUT TAB values...
//   wolb2-records read --batch                 lines: LAYOUT TAB records
//
// Values are TYPE:VALUE with TYPE i (a decimal integer), f (a hexadecimal
// float that is exactly a single-precision value, or nan, inf, -inf) or a
// (a text with \t, \n and \\ escaped). The layout "*" writes list output.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace wolb2::records {

// Runs the command with its arguments (without the program name); returns
// the exit status: 0, 1 for a layout or input error of a single transfer,
// 2 for bad use or bad input to the command (in batch mode its message
// names the line: "standard input:LINE: ..."), 3 when the standard input
// cannot be read or the standard output written, or memory runs out.
// Messages show control characters of the input escaped (\r, \0, \xNN).
int records_command(std::span<const std::string_view> args, std::FILE* in, std::FILE* out,
                    std::FILE* err);

}  // namespace wolb2::records
