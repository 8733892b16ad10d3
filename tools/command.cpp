/*
 * Parses the command line of a tool and runs its work, turning failures into a message and an exit
 * status. tool_main builds two streams that write straight to their descriptors; a command such as
 * extract_command passes its arguments to run_command, which parses them and hands the work, the
 * help text or the version to run_work. run_work catches what the work throws, names the step from
 * Steps, and flushes the console output before it trusts the status.
 */
#include "tools/command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <streambuf>
#include <system_error>

#include "records/records.h"

namespace wolb2::tools {

bool Options::has(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Searches from the back, so a repeated option resolves to its latest value. The pointer leads
// into `values` and is good only until that vector changes.
const std::string* Options::last(std::string_view option) const {
  for (auto v = values.rbegin(); v != values.rend(); ++v)
    if (v->first == option) return &v->second;
  return nullptr;
}

std::vector<std::string> Options::all(std::string_view option) const {
  std::vector<std::string> given;
  for (const auto& [name, value] : values)
    if (name == option) given.push_back(value);
  return given;
}

namespace {

enum class Parsed { run, help, version, usage_error };

// An argument in a message: as it is, or in quotes with its control
// characters shown as \xNN when it holds a blank or a character that does
// not show.
std::string shown_argument(std::string_view a) {
  // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned (they
  // are too large). An empty argument is quoted too, or the message would show nothing.
  const bool plain =
      !a.empty() && std::all_of(a.begin(), a.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (plain) return std::string(a);
  return '"' + records::printable(a) + '"';
}

// Walks the arguments once; the first bad one ends the walk. The order of the branches counts: -o
// is the folder only for a tool that has one, and otherwise falls through to the tool's own
// options. For wolb2-extract, `run.out -o res` gives the operand run.out and the folder res.
Parsed parse(const Tool& tool, const std::vector<std::string>& args, Options& options,
             std::ostream& err) {
  const auto fail = [&](const std::string& why) {
    err << tool.name << ": " << why << "\nusage: " << tool.usage << '\n';
    return Parsed::usage_error;
  };
  if (tool.folder == Tool::Folder::current) options.dir = ".";
  bool help = false, version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = std::find_if(tool.value_options.begin(), tool.value_options.end(),
                                    [&](const Tool::ValueOption& v) { return v.name == a; });
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "-o" && tool.folder != Tool::Folder::none) {
      if (i + 1 == args.size() || args[i + 1].empty()) return fail("-o needs a folder");
      options.dir = args[++i];
    } else if (value != tool.value_options.end()) {
      // The next argument is taken whatever it looks like, so a value may begin with '-' or be
      // empty; the ++i below keeps it from being read as an argument itself.
      if (i + 1 == args.size()) return fail(a + " needs " + std::string(value->value));
      options.values.emplace_back(a, args[++i]);
    } else if (std::find(tool.flags.begin(), tool.flags.end(), a) != tool.flags.end()) {
      options.flags.push_back(a);
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + shown_argument(a));
    } else if (!options.operands.empty() && !tool.operands.several) {
      return fail("one " + std::string(tool.operands.what) + " only");
    } else {
      options.operands.push_back(a);
    }
  }
  // Decided after the loop: --help beside an unknown option is still a usage error, --help without
  // an operand is not, and --help wins over --version.
  if (help) return Parsed::help;
  if (version) return Parsed::version;
  if (options.operands.empty() && tool.operands.required)
    return fail("no " + std::string(tool.operands.what) + " given");
  return Parsed::run;
}

// A stream buffer straight onto a descriptor, keeping the reason of the
// first failed write.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~DescriptorBuffer() override { sync(); }
  int error() const { return error_; }

 protected:
  // Called when the buffer is full: it is emptied first, so there is room for `c`. The eof
  // returned after a failure makes the stream set its badbit, which run_work tests.
  int_type overflow(int_type c) override {
    if (drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain(); }

 private:
  // Goes on after a partial write and after EINTR. Once error_ is set nothing more is written, so
  // it stays the first reason; the buffer is emptied all the same, and later output is dropped.
  int drain() {
    const char* p = pbase();
    while (error_ == 0 && p < pptr()) {
      const ssize_t n = system_calls().write(fd_, p, static_cast<std::size_t>(pptr() - p));
      if (n > 0)
        p += n;
      else if (n < 0 && errno != EINTR)
        error_ = errno;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0 ? 0 : -1;
  }
  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

int console_error(const std::ostream& out) {
  if (const auto* b = dynamic_cast<const DescriptorBuffer*>(out.rdbuf())) return b->error();
  return 0;
}

}  // namespace

void usage_error(std::string why) { throw Failure{EXIT_USAGE, std::move(why)}; }

// The handlers go from the particular to the general: bad_alloc and system_error derive from
// std::exception and would be reported as internal errors if that came first.
int run_work(const Tool& tool, std::ostream& out, std::ostream& err,
             const std::function<int(Steps&, std::ostream& out)>& work) {
  Steps steps;
  int status = EXIT_OK;
  try {
    status = work(steps, out);
  } catch (const Failure& f) {
    err << tool.name << ": " << f.message << '\n';
    if (f.status == EXIT_USAGE) err << "usage: " << tool.usage << '\n';
    return f.status;
  } catch (const std::bad_alloc&) {
    err << tool.name << ": out of memory while " << steps.what() << '\n';
    return EXIT_IO;
  } catch (const std::system_error& e) {
    // A thread that cannot be started is memory that ran out as well.
    const bool memory = e.code() == std::errc::resource_unavailable_try_again ||
                        e.code() == std::errc::not_enough_memory;
    err << tool.name << ": " << (memory ? "out of memory" : "a system call failed") << " while "
        << steps.what() << " (" << e.what() << ")\n";
    return EXIT_IO;
  } catch (const std::exception& e) {
    err << tool.name << ": internal error while " << steps.what() << ": " << e.what() << '\n';
    return EXIT_IO;
  }
  // Without this flush, short output would still sit in the buffer and the test below would see no
  // failure. A failed write replaces the status of the work, even a nonzero one.
  out.flush();
  if (!out) {
    const int e = console_error(out);
    err << tool.name << ": cannot write to standard output"
        << (e != 0 ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
    return EXIT_IO;
  }
  return status;
}

int run_command(const Tool& tool, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const Work& work) {
  Options options;
  Parsed parsed = Parsed::usage_error;
  try {
    parsed = parse(tool, args, options, err);
  } catch (const std::bad_alloc&) {
    err << tool.name << ": out of memory while starting\n";
    return EXIT_IO;
  }
  switch (parsed) {
    case Parsed::usage_error:
      return EXIT_USAGE;
    case Parsed::help:
      // Help and version go through run_work as well, so that text which could not be printed does
      // not end with status 0.
      return run_work(tool, out, err, [&](Steps&, std::ostream& o) {
        o << "usage: " << tool.usage << '\n' << tool.about;
        return EXIT_OK;
      });
    case Parsed::version:
      return run_work(tool, out, err, [&](Steps&, std::ostream& o) {
        o << tool.name << ' ' << WOLB2_VERSION << '\n';
        return EXIT_OK;
      });
    case Parsed::run:
      break;
  }
  return run_work(tool, out, err,
                  [&](Steps& steps, std::ostream& o) { return work(options, steps, o); });
}

int tool_main(int argc, char** argv,
              int (*command)(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err)) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Declared before the streams that use them, so they are destroyed after them; their destructors
  // write out what is left.
  DescriptorBuffer out_buffer(STDOUT_FILENO), err_buffer(STDERR_FILENO);
  std::ostream out(&out_buffer), err(&err_buffer);
  int status = EXIT_IO;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    status = command(args, out, err);
  } catch (const std::bad_alloc&) {
    err << (argc > 0 ? argv[0] : "wolb2 tool") << ": out of memory\n";
  }
  err.flush();
  return status;
}

void read_forecast_file(InputFile& in, Sink& sink) {
  const std::optional<Problem> problem =
      read_output_file([&](char* buffer, std::size_t size) { return in.read(buffer, size); }, sink);
  if (!problem) return;
  std::string where = in.path().string();
  // Without a positive line number the message reads `run.out: what` instead of `run.out:12:
  // what`.
  if (problem->line > 0) where += ':' + std::to_string(problem->line);
  throw Failure{EXIT_BAD_FILE, where + ": " + problem->message};
}

}  // namespace wolb2::tools
