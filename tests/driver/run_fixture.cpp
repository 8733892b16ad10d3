/*
 * Runs WOLB2 inside the test process and gives tests the means to judge the result. A test takes
 * an emptied scratch folder, writes its input there, calls run_in, and checks the returned status
 * and captured streams. The folder stays until the caller removes it.
 */
#include "run_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/threads.h"

namespace wolb2::testing {

Clock fixed_clock() {
  return Clock{[] { return DosDateTime{{1998, 3, 15}, {10, 42, 7, 53}}; }};
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  if (i == expected.size() && i == actual.size()) return {};
  const auto line_of = [](const std::string& s, std::size_t at) {
    // Searching back from at - 1 keeps a newline that itself differs with the line it ends.
    const std::size_t b = s.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t begin = (b == std::string::npos || at == 0) ? 0 : b + 1;
    const std::size_t e = s.find('\n', at);
    return s.substr(begin, (e == std::string::npos ? s.size() : e) - begin);
  };
  const auto line_no =
      std::count(expected.begin(), expected.begin() + static_cast<long>(i), '\n') + 1;
  std::ostringstream m;
  m << "first difference at byte " << i << " (line " << line_no
    << ")\n  expected: " << line_of(expected, i) << "\n  actual:   " << line_of(actual, i);
  if (i == expected.size()) m << "\n  (expected ends here)";
  if (i == actual.size()) m << "\n  (actual ends here)";
  return m.str();
}

Outcome run_in(const std::filesystem::path& dir) {
  std::ostringstream console, errors;
  Outcome o;
  RunOptions options;
  options.threads = test_threads();
  o.status = WOLB2(dir, fixed_clock(), console, errors, options);
  o.console = console.str();
  o.errors = errors.str();
  return o;
}

std::filesystem::path scratch_dir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("wolb2-test-" + std::to_string(::getpid()) + "-" + name);
  // A second call with the same name in one process wipes the first folder, so folders in use
  // together need different names.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace wolb2::testing
