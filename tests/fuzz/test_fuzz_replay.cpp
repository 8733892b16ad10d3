// Every input the fuzz targets keep (the minimised corpus and each crash
// input found) runs once more through its target. A target checks its own
// run and aborts on a finding, so a passing test is a replay without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" {
int wolb2_fuzz_layout(const std::uint8_t* data, std::size_t size);
int wolb2_fuzz_read(const std::uint8_t* data, std::size_t size);
int wolb2_fuzz_run_control(const std::uint8_t* data, std::size_t size);
int wolb2_fuzz_run_header(const std::uint8_t* data, std::size_t size);
int wolb2_fuzz_run_data(const std::uint8_t* data, std::size_t size);
int wolb2_fuzz_results(const std::uint8_t* data, std::size_t size);
}

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

// A missing directory gives an empty list rather than an error, so a target without a crashes
// folder still replays its corpus. Only regular files directly inside the directory count, and
// names starting with a dot are skipped.
std::vector<fs::path> inputs(const std::string& target, const char* kind) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(WOLB2_FUZZ_DIR) / kind / target;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().front() != '.')
      files.push_back(e.path());
  // Directory iteration order is unspecified; sorting makes each run replay the files in the same
  // order.
  std::sort(files.begin(), files.end());
  return files;
}

// Returns void because ASSERT_FALSE leaves the function with a plain return.
void replay(const std::string& target, Target run) {
  const std::vector<fs::path> corpus = inputs(target, "corpus");
  // Without this check a wrong path or an empty corpus would pass with nothing replayed. Crash
  // inputs stay optional.
  ASSERT_FALSE(corpus.empty()) << "no corpus for the fuzz target " << target;
  std::vector<fs::path> all = corpus;
  for (const fs::path& p : inputs(target, "crashes")) all.push_back(p);
  for (const fs::path& p : all) {
    const std::string bytes = wolb2::fuzz::slurp(p);
    // Set before the call, since an abort inside the target ends the process before EXPECT_EQ can
    // print the path.
    wolb2::fuzz::input_name() = p.string();
    EXPECT_EQ(run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << p;
  }
  // Cleared so that the last path does not carry over into the next test in this process.
  wolb2::fuzz::input_name().clear();
}

TEST(FuzzReplay, Layout) { replay("layout", wolb2_fuzz_layout); }
TEST(FuzzReplay, Read) { replay("read", wolb2_fuzz_read); }
TEST(FuzzReplay, RunControl) { replay("run_control", wolb2_fuzz_run_control); }
TEST(FuzzReplay, RunHeader) { replay("run_header", wolb2_fuzz_run_header); }
TEST(FuzzReplay, RunData) { replay("run_data", wolb2_fuzz_run_data); }
TEST(FuzzReplay, Results) { replay("results", wolb2_fuzz_results); }

}  // namespace
