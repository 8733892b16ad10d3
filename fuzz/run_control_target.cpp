// Fuzz target: a whole run of the program whose control file is the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wolb2::fuzz::run_fixture(wolb2::fuzz::Fuzzed::control,
                           std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
