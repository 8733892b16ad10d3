// Helpers of the tests: a scratch folder, whole-file reads, and a captured
// run of the record layer with an output file.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "records/records.h"

namespace wolb2::testing {

class Scratch {
 public:
  Scratch() {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("wolb2-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The records of a file written by the layer: each ends with CR LF.
inline std::vector<std::string> crlf_records(const std::string& all) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(all.substr(at) + "<unended>");
      break;
    }
    out.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// One run of the record layer with the console and error streams captured
// and an output file on channel LUNOUT in a fresh folder.
class Capture {
 public:
  static constexpr int LUNOUT = 20;

  Capture() { io.connect_new(LUNOUT, "TEST.OUT", dir_ / "TEST.OUT"); }

  int run(const std::function<void()>& body) { return io.run(body); }

  // The records of the output file.
  std::vector<std::string> records() const { return crlf_records(slurp(dir_ / "TEST.OUT")); }

  std::ostringstream console;
  std::ostringstream errors;
  records::Io io{console, errors};

 private:
  Scratch dir_;
};

// The same float, bit for bit in sign, or both not a number.
inline bool same_value(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace wolb2::testing
