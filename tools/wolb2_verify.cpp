// wolb2-verify FILE [-o DIR] [--plots]: hindcast verification of a
// forecast output file, with its plots.
#include <iostream>
#include <string>
#include <vector>

#include "tools/verify.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return wolb2::tools::verify_command(args, std::cout, std::cerr);
}
