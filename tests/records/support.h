// Helpers of the record-layer tests: a scratch folder and whole-file reads.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wolb2::records::testing {

// Gives each test a folder of its own, named by process and a running number, and removes it with
// its contents at the end of the object's life, while the free functions put whole files in place
// and read them back byte for byte. The destructor first restores the owner's permissions, since a
// test may have taken them away, and ignores errors so that it cannot throw.
class Scratch {
 public:
  Scratch() {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("wolb2-records-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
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
    // A tail without CR LF is kept but marked, so a comparison with the expected records fails
    // instead of hiding the lost ending.
    if (end == std::string::npos) {
      out.push_back(all.substr(at) + "<unended>");
      break;
    }
    out.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

}  // namespace wolb2::records::testing
