// The wolb2 command: its options, and a run without any.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "run_fixture.h"

namespace wolb2::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built executable through the shell and checks its exit status, standard output and
// standard error. Each test of the fixture class gets a scratch directory with a fresh copy of one
// fixture's input in its "net" folder, and starts the command there or in the folder above. A
// successful run is compared with the fixture's expected console and error stream, and the output
// file's presence or absence shows whether and where a run took place.
struct Command {
  int status;
  std::string out, err;
};

// Runs wolb2 with `args` from the directory `cwd`.
Command wolb2(const fs::path& cwd, const std::string& args) {
  // The captured streams lie beside the working directory, not in it, so the run never finds them
  // among its own files: for dir_/net they are dir_/net.out and dir_/net.err.
  const fs::path out = cwd.parent_path() / (cwd.filename().string() + ".out");
  const fs::path err = cwd.parent_path() / (cwd.filename().string() + ".err");
  // The paths are quoted, but `args` is not: the shell splits it into words and expands it, which
  // the cases with several arguments and the one with printf need.
  const std::string line = "cd '" + cwd.string() + "' && '" WOLB2_EXE "' " + args + " >'" +
                           out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(line.c_str());
  // std::system returns a wait status, which holds an exit code only after a normal exit. Anything
  // else becomes -1, which equals none of the statuses expected here.
  Command c{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_bytes(out), read_bytes(err)};
  fs::remove(out);
  fs::remove(err);
  return c;
}

class Wolb2Command : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("command");
    fs::create_directories(dir_ / "net");
    fs::copy(FIXTURE / "input", dir_ / "net", fs::copy_options::recursive);
  }
  void TearDown() override {
    // A failed test leaves its directory behind for inspection.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  static inline const fs::path FIXTURE = fs::path(WOLB2_SOURCE_DIR) / "tests/fixtures/skipped";
  fs::path dir_;
};

TEST_F(Wolb2Command, RunsWithoutArgumentsInTheCurrentDirectory) {
  const Command c = wolb2(dir_ / "net", "");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, read_bytes(FIXTURE / "expected/console"));
  EXPECT_EQ(c.err, read_bytes(FIXTURE / "expected/stderr"));
  EXPECT_TRUE(fs::exists(dir_ / "net/T0300000.FST"));
}

TEST_F(Wolb2Command, RunsInTheDirectoryGivenByC) {
  const Command c = wolb2(dir_, "-C net");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, read_bytes(FIXTURE / "expected/console"));
  EXPECT_TRUE(fs::exists(dir_ / "net/T0300000.FST"));
  // The output file must follow -C, not stay where the command was started.
  EXPECT_FALSE(fs::exists(dir_ / "T0300000.FST"));
}

// Any number of threads writes what one writes (the output files, which
// hold the time of the run, are compared in the tests of whole runs).
TEST_F(Wolb2Command, ThreadsChangeNothingThatTheRunWrites) {
  for (const char* args : {"-j 1", "-j 2", "-j7", "-C . -j 64"}) {
    const Command c = wolb2(dir_ / "net", args);
    EXPECT_EQ(c.status, 0) << args;
    EXPECT_EQ(c.out, read_bytes(FIXTURE / "expected/console")) << args;
    EXPECT_EQ(c.err, read_bytes(FIXTURE / "expected/stderr")) << args;
    // Each pass must begin without the output file of the pass before.
    fs::remove(dir_ / "net/T0300000.FST");
  }
}

TEST_F(Wolb2Command, HelpAndVersion) {
  const Command help = wolb2(dir_, "--help");
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so further help text may
  // follow the usage line.
  EXPECT_EQ(help.out.rfind("usage: wolb2 [-C DIR] [-j N] [--help] [--version]\n", 0), 0u)
      << help.out;
  const Command version = wolb2(dir_, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "wolb2 " WOLB2_VERSION "\n");
}

TEST_F(Wolb2Command, AnythingElseIsAUsageErrorThatNamesTheArgumentAndTouchesNothing) {
  constexpr const char* THREADS = "wolb2: -j needs a number of threads, 1 or more\n";
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"--bogus", "wolb2: unknown argument \"--bogus\"\n"},
      {"extra", "wolb2: unknown argument \"extra\"\n"},
      {"-C", "wolb2: -C needs a directory\n"},
      {"-x --help", "wolb2: unknown argument \"-x\"\n"},
      {"-C net more", "wolb2: unknown argument \"more\"\n"},
      {"\"$(printf 'a\\tb')\"", "wolb2: unknown argument \"a\\x09b\"\n"},
      {"-j", THREADS},
      {"-j 0", THREADS},
      {"-j x", THREADS},
      {"-j -2", THREADS},
      {"-j 2x", THREADS},
      {"-j0", THREADS},
      {"-j 99999999999", THREADS},
  };
  // In "-x --help" the first bad argument decides, and no help is printed. The printf case passes
  // a real tab, which the message must show as \x09.
  for (const auto& [args, message] : cases) {
    const Command c = wolb2(dir_ / "net", args);
    EXPECT_EQ(c.status, 2) << args;
    EXPECT_EQ(c.out, "") << args;
    EXPECT_EQ(c.err, std::string(message) + "usage: wolb2 [-C DIR] [-j N] [--help] [--version]\n")
        << args;
    EXPECT_FALSE(fs::exists(dir_ / "net/T0300000.FST")) << args;
  }
  const Command c = wolb2(dir_, "-C nowhere");
  EXPECT_EQ(c.status, 2);
  EXPECT_EQ(c.out, "");
}

}  // namespace
}  // namespace wolb2::testing
