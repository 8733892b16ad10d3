// Whole runs on the fixture folders of tests/fixtures (see run_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace wolb2::testing {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(WOLB2_SOURCE_DIR) / "tests" / "fixtures";

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FIXTURES))
    if (fs::is_directory(e.path() / "input")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every regular file under `root`, by its path relative to it.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = read_bytes(e.path());
  return files;
}

class Fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(Fixture, RunMatchesExpectedFiles) {
  const fs::path fixture = FIXTURES / GetParam();
  const fs::path expected = fixture / "expected";
  const fs::path dir = scratch_dir(GetParam());
  fs::copy(fixture / "input", dir, fs::copy_options::recursive);
  const auto inputs = files_under(dir);

  Outcome o = run_in(dir);
  // Diagnostics show where a file lies: the scratch folder stands as WORKDIR.
  for (std::string* text : {&o.console, &o.errors})
    for (auto at = text->find(dir.string()); at != std::string::npos;
         at = text->find(dir.string(), at))
      text->replace(at, dir.string().size(), "WORKDIR");

  // What the run created: every file that was not there before. The input
  // files themselves must come out unchanged (an existing output file too).
  std::map<std::string, std::string> created;
  for (const auto& [name, bytes] : files_under(dir)) {
    const auto before = inputs.find(name);
    if (before == inputs.end()) {
      created[name] = bytes;
    } else {
      EXPECT_EQ(bytes, before->second) << name << " was changed by the run";
    }
  }

  if (const char* update = std::getenv("WOLB2_UPDATE_EXPECTED"); update && *update == '1') {
    fs::remove_all(expected);
    write_bytes(expected / "console", o.console);
    write_bytes(expected / "stderr", o.errors);
    write_bytes(expected / "status", std::to_string(o.status) + "\n");
    for (const auto& [name, bytes] : created) write_bytes(expected / "out" / name, bytes);
    // Nothing was compared: a rewritten fixture is to be checked by hand.
    fs::remove_all(dir);
    GTEST_SKIP() << "expected files rewritten, not compared";
  } else {
    EXPECT_EQ(std::to_string(o.status) + "\n", read_bytes(expected / "status"));
    EXPECT_EQ(first_difference(read_bytes(expected / "console"), o.console), "") << "console";
    EXPECT_EQ(first_difference(read_bytes(expected / "stderr"), o.errors), "") << "stderr";
    const auto wanted = files_under(expected / "out");
    for (const auto& [name, bytes] : wanted) {
      const auto got = created.find(name);
      if (got == created.end()) {
        ADD_FAILURE() << name << " was not created";
      } else {
        EXPECT_EQ(first_difference(bytes, got->second), "") << name;
      }
    }
    for (const auto& [name, bytes] : created)
      EXPECT_TRUE(wanted.count(name)) << name << " was created but not expected";
  }
  if (!HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, Fixture, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace wolb2::testing
