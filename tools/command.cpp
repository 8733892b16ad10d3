#include "tools/command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <streambuf>

namespace wolb2::tools {

bool Options::has(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

namespace {

enum class Parsed { run, help, version, usage_error };

Parsed parse(const Tool& tool, const std::vector<std::string>& args, Options& options,
             std::ostream& err) {
  const auto fail = [&](const std::string& why) {
    err << tool.name << ": " << why << "\nusage: " << tool.usage << '\n';
    return Parsed::usage_error;
  };
  bool have_file = false, help = false, version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "-o") {
      if (i + 1 == args.size()) return fail("-o needs a folder");
      options.dir = args[++i];
      if (options.dir.empty()) return fail("-o needs a folder");
    } else if (std::find(tool.flags.begin(), tool.flags.end(), a) != tool.flags.end()) {
      options.flags.push_back(a);
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a);
    } else if (have_file) {
      return fail("one forecast output file only");
    } else {
      options.file = a, have_file = true;
    }
  }
  if (help) return Parsed::help;
  if (version) return Parsed::version;
  if (!have_file) return fail("no forecast output file given");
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

int run_command(const Tool& tool, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, const Work& work) {
  Steps steps;
  int status = EXIT_OK;
  try {
    Options options;
    switch (parse(tool, args, options, err)) {
      case Parsed::usage_error:
        return EXIT_USAGE;
      case Parsed::help:
        out << "usage: " << tool.usage << '\n' << tool.about;
        break;
      case Parsed::version:
        out << tool.name << ' ' << WOLB2_VERSION << '\n';
        break;
      case Parsed::run:
        status = work(options, steps, out);
        break;
    }
  } catch (const Failure& f) {
    err << tool.name << ": " << f.message << '\n';
    return f.status;
  } catch (const std::bad_alloc&) {
    err << tool.name << ": out of memory while " << steps.what() << '\n';
    return EXIT_IO;
  } catch (const std::exception& e) {
    err << tool.name << ": internal error while " << steps.what() << ": " << e.what() << '\n';
    return EXIT_IO;
  }
  out.flush();
  if (!out) {
    const int e = console_error(out);
    err << tool.name << ": cannot write to standard output"
        << (e != 0 ? std::string(": ") + std::strerror(e) : std::string()) << '\n';
    return EXIT_IO;
  }
  return status;
}

int tool_main(int argc, char** argv,
              int (*command)(const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err)) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
  if (problem->line > 0) where += ':' + std::to_string(problem->line);
  throw Failure{EXIT_BAD_FILE, where + ": " + problem->message};
}

}  // namespace wolb2::tools
