// wolb2-records: the record layer as a command (see records/command.h).
#include <string_view>
#include <vector>

#include "records/command.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return wolb2::records::records_command(args, stdin, stdout, stderr);
}
