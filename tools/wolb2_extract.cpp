// wolb2-extract FILE [-o DIR]: the result records of a forecast output
// file as CSV tables.
#include <iostream>
#include <string>
#include <vector>

#include "tools/extract.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return wolb2::tools::extract_command(args, std::cout, std::cerr);
}
