// wolb2-extract: see tools/extract.h.
#include "tools/extract.h"

// Passes extract_command to tool_main, whose return value becomes the exit status.
int main(int argc, char** argv) {
  return wolb2::tools::tool_main(argc, argv, wolb2::tools::extract_command);
}
