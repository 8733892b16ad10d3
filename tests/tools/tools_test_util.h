// Helpers of the tools' tests: the hand-made forecast output file, its
// lines, scratch folders and files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace wolb2::tools::testing {

// tests/tools/data/small.FST: three stations written as the program writes
// them (CR LF line ends), cut down to the lines the tools read and a few
// trace lines. Station 1234 TESTDORF: origins 1973-1975, NYWOLB = 2, one
// frequency and the five-year predictor (three COEFS values); its 1976 is
// missing (100099.0) and 1977 lies after its data (100009.0). Station 5678
// ZWEITHAUSEN: origins 1973 and 1974, the five-year predictor dropped (two
// COEFS values), the forecast for 1975 from 1973 not a number. Station
// 9999 KURZ: skipped by the last-year test.
inline std::string small_file() {
  std::ifstream in(std::string(WOLB2_SOURCE_DIR) + "/tests/tools/data/small.FST", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

inline std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// A fresh folder for one test, removed when the test ends.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("wolb2-tools-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A CSV table's text with its CR LF line ends shown as LF, for comparing.
inline std::string table(const std::filesystem::path& p) {
  std::string s = read_file(p), out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

}  // namespace wolb2::tools::testing
