// wolb2-import: a complete, new run folder (or one per group of stations
// and per month) from GHCN-Monthly, ECA&D or CSV data, checked by
// wolb2-check before it is put in place.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wolb2::tools {

// The command: wolb2-import FORMAT ... -o DIR [options]. Exit status 0
// when the folder is in place, 1 for bad input (FILE:LINE: message) or an
// import that would not run cleanly, 2 for a bad command line, 3 when a
// file cannot be read or written. A failed import leaves nothing behind.
int import_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Asks a running import to stop and clean up (safe in a signal handler).
void interrupt_import();

}  // namespace wolb2::tools
