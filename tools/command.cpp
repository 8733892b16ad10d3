#include "tools/command.h"

#include <fstream>

namespace wolb2::tools {

bool parse_options(std::string_view tool, std::string_view usage,
                   const std::vector<std::string>& args, bool plots_allowed, Options& options,
                   std::ostream& err) {
  const auto fail = [&](const std::string& why) {
    err << tool << ": " << why << "\nusage: " << usage << '\n';
    return false;
  };
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h")
      options.help = true;
    else if (a == "--version")
      options.version = true;
    else if (a == "-o") {
      if (i + 1 == args.size()) return fail("-o needs a folder");
      options.dir = args[++i];
    } else if (a == "--plots" && plots_allowed)
      options.plots = true;
    else if (a.size() > 1 && a[0] == '-')
      return fail("unknown option " + a);
    else if (have_file)
      return fail("one forecast output file only");
    else
      options.file = a, have_file = true;
  }
  if (!have_file && !options.help && !options.version) return fail("no forecast output file given");
  return true;
}

bool open_input(std::string_view tool, const std::filesystem::path& file, std::ifstream& in,
                std::ostream& err) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    err << tool << ": " << file.string() << " is a folder, not a forecast output file\n";
    return false;
  }
  in.open(file, std::ios::binary);
  if (!in) {
    err << tool << ": cannot open " << file.string() << '\n';
    return false;
  }
  return true;
}

int read_into(std::string_view tool, const std::filesystem::path& file, std::ifstream& in,
              Sink& sink, std::ostream& err) {
  const auto problem = read_output_file(in, sink);
  if (in.bad()) {
    err << tool << ": error while reading " << file.string() << '\n';
    return EXIT_IO;
  }
  if (problem) {
    err << tool << ": " << file.string() << ':' << problem->line << ": " << problem->message
        << '\n';
    return EXIT_BAD_FILE;
  }
  return EXIT_OK;
}

}  // namespace wolb2::tools
