// wolb2-records: the record layer as a command (see records/command.h).
#include <csignal>
#include <string_view>
#include <vector>

#include "records/command.h"

int main(int argc, char** argv) {
  // A reader that went away and a file size limit are write errors with a
  // message, not a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return wolb2::records::records_command(args, stdin, stdout, stderr);
}
