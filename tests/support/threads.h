// The number of threads of the whole runs of a test: CTest runs the
// whole-run tests once as they are (one thread) and once more with
// WOLB2_TEST_THREADS=4, and every run must write the same bytes.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace wolb2::testing {

inline int test_threads() {
  const char* threads = std::getenv("WOLB2_TEST_THREADS");
  return threads ? std::max(1, std::atoi(threads)) : 1;
}

}  // namespace wolb2::testing
