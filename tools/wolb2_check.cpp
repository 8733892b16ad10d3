// wolb2-check [DIR]: the findings about a run folder, before wolb2 runs.
#include <iostream>
#include <string>
#include <vector>

#include "tools/check.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return wolb2::tools::check_command(args, std::cout, std::cerr);
}
