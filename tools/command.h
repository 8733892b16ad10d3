// The command skeleton every tool shares: the operands (FILE...), -o DIR,
// the tool's own flags and options with values, --help and --version, the
// reading of the forecast output file, the exit statuses (tools/files.h),
// and the run of the tool's work with every failure turned into one
// message on standard error and its status: never an uncaught exception,
// never a status 0 after a failed write.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/files.h"
#include "tools/output_file.h"

namespace wolb2::tools {

// What a tool's command line is.
struct Tool {
  std::string_view name;                     // "wolb2-extract"
  std::string_view usage;                    // "wolb2-extract FILE [-o DIR]"
  std::string_view about;                    // the text of --help after the usage line
  std::vector<std::string_view> flags = {};  // the tool's own flags, such as "--plots"
  // The tool's own options with a value, and what the value is ("a whole
  // number"), for the message when it is missing. An option may be given
  // more than once: every value is kept, in order.
  struct ValueOption {
    std::string_view name, value;
  };
  std::vector<ValueOption> value_options = {};
  // The operands, and what one is for the messages ("no forecast output
  // file given", "one folder only").
  struct Operands {
    std::string_view what = "forecast output file";
    bool required = true;  // at least one
    bool several = false;  // more than one
  };
  Operands operands = {};
  // -o DIR, the folder the tool writes into: the current folder when it is
  // not given (current), none when it is not given (unset: the tool asks for
  // it), or no such option (none).
  enum class Folder { current, unset, none };
  Folder folder = Folder::current;
};

// A parsed command line.
struct Options {
  std::vector<std::string> operands;  // the forecast output files, the folder to check, ...
  std::filesystem::path dir;          // -o DIR
  std::vector<std::string> flags;     // the tool's flags given
  // The tool's options given, with their values, in the order given.
  std::vector<std::pair<std::string, std::string>> values;
  bool has(std::string_view flag) const;
  // The value of the last `option` given, or none.
  const std::string* last(std::string_view option) const;
  // Every value of `option`, in the order given.
  std::vector<std::string> all(std::string_view option) const;
};

// A usage error found by the tool itself (a value it cannot take): the
// message and the usage line, status EXIT_USAGE.
[[noreturn]] void usage_error(std::string why);

// What the tool is doing, for the message when memory runs out ("out of
// memory while reading FILE").
class Steps {
 public:
  void now(std::string what) { what_ = std::move(what); }
  const std::string& what() const { return what_; }

 private:
  std::string what_ = "starting";
};

// The tool's work: it writes its files first and its console output last,
// and returns its exit status or throws a Failure.
using Work = std::function<int(const Options&, Steps&, std::ostream& out)>;

// Parses `args` and runs `work`. Usage errors give EXIT_USAGE; a Failure
// its message as "TOOL: message" and its status; running out of memory
// "TOOL: out of memory while ..." and EXIT_IO; and console output that
// could not be written "TOOL: cannot write to standard output: reason" and
// EXIT_IO.
int run_command(const Tool& tool, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const Work& work);

// Runs `work` as run_command does, the command line already parsed.
int run_work(const Tool& tool, std::ostream& out, std::ostream& err,
             const std::function<int(Steps&, std::ostream& out)>& work);

// main() of a tool. SIGPIPE and SIGXFSZ are ignored, so that a reader that
// went away or a file-size limit are write errors with their reason, and
// standard output and error are written straight to their descriptors, so
// that a failed write is seen with its reason.
int tool_main(int argc, char** argv,
              int (*command)(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err));

// Reads the opened forecast output file into `sink`. A read error is a
// Failure with EXIT_IO and the reason; a file that is not whole and sound,
// one with EXIT_BAD_FILE and "FILE:LINE: what".
void read_forecast_file(InputFile& in, Sink& sink);

}  // namespace wolb2::tools
