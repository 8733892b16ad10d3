// wolb2-import FORMAT ... -o DIR: a checked run folder from GHCN-Monthly,
// ECA&D or CSV data.
#include <csignal>

#include "tools/command.h"
#include "tools/import.h"

namespace {

extern "C" void on_signal(int) { wolb2::tools::interrupt_import(); }

}  // namespace

int main(int argc, char** argv) {
  // Interrupted, the import stops at the next station and removes what it
  // built.
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, on_signal);
  return wolb2::tools::tool_main(argc, argv, wolb2::tools::import_command);
}
