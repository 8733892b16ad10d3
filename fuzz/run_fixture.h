// Whole runs of the program on a small fixture network, one of whose files
// is the fuzzer's input: the control file, the station header file or the
// data file of the first station.
#pragma once

#include <string>
#include <string_view>

namespace wolb2::fuzz {

enum class Fuzzed { control, header, data };

// The fixture's own version of the file (the seed of its corpus).
std::string fixture_file(Fuzzed which);

// Runs the program in a fresh folder holding the fixture with `bytes` in
// place of the file, then checks what any run must give: a documented exit
// status with its termination line or diagnostic, no internal error, no
// file but the output file created, the existing output file of another
// run untouched, every record whole in the output file; and a second run
// of the same files, and a run with three threads, give the same console,
// diagnostics and output file.
// A failed check aborts (a finding). The folder is removed afterwards.
void run_fixture(Fuzzed which, std::string_view bytes);

}  // namespace wolb2::fuzz
