// wolb2-check [DIR]: the findings about a run folder, before wolb2 runs.
#include "tools/check.h"
#include "tools/command.h"

int main(int argc, char** argv) {
  return wolb2::tools::tool_main(argc, argv, wolb2::tools::check_command);
}
