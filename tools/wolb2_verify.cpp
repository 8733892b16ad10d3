// wolb2-verify: see tools/verify.h.
#include "tools/verify.h"

// The process exits with whatever tool_main returns for verify_command.
int main(int argc, char** argv) {
  return wolb2::tools::tool_main(argc, argv, wolb2::tools::verify_command);
}
