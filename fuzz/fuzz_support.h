// What the fuzz targets share: taking values from the fuzzer's bytes, a
// scratch folder per process, and the checks whose failure is a finding.
//
// The targets are plain libFuzzer entry points. The test suite compiles the
// same sources with the entry point renamed and replays the kept corpus and
// crash inputs through them (tests/fuzz).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace wolb2::fuzz {

// The bytes of one input, taken from the front.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::size_t size() const { return rest_.size(); }
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | byte();
    return w;
  }
  std::string_view take(std::size_t n) {
    n = std::min(n, rest_.size());
    const std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return part;
  }
  // Up to the first NUL (consumed) or the end.
  std::string_view until_nul() {
    const std::size_t nul = rest_.find('\0');
    const std::string_view part = rest_.substr(0, nul);
    rest_.remove_prefix(nul == std::string_view::npos ? rest_.size() : nul + 1);
    return part;
  }
  std::string_view rest() {
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::string_view rest_;
};

// The name of the input being replayed, shown when a check fails.
std::string& input_name();

// A check whose failure is a finding: the message goes to standard error
// and the process aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const char* what, std::string_view detail);
inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// A folder of this process's own (under /dev/shm when there is one),
// removed at exit.
const std::filesystem::path& scratch();

// The whole contents of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& path);
void put_file(const std::filesystem::path& path, std::string_view bytes);

// A file in memory that the record layer can connect by name: each call
// replaces its contents and returns the name to open it by.
std::filesystem::path memory_file(std::string_view bytes);

// The kinds of the first `n` data items a transfer through the layout
// meets, with the re-use at the final ")": fewer when the layout runs out
// of data items.
std::vector<records::Item::Kind> data_kinds(const records::Layout& layout, std::size_t n);

// The variables a read fills, one per data item of its kind, and the items
// naming them: integers and reals start at `start`, text k as lengths[k]
// characters "#".
struct ReadItems {
  ReadItems(const std::vector<records::Item::Kind>& kinds, const std::vector<std::size_t>& lengths,
            int start)
      : integers(kinds.size(), start),
        reals(kinds.size(), static_cast<float>(start)),
        texts(kinds.size()) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (kinds[k] == records::Item::Kind::Integer) {
        items.emplace_back(integers[k]);
      } else if (kinds[k] == records::Item::Kind::Real) {
        items.emplace_back(reals[k]);
      } else {
        texts[k].assign(lengths[k], '#');
        items.emplace_back(texts[k]);
      }
    }
  }
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
  std::vector<std::string> texts;
  std::vector<records::Item> items;
};

}  // namespace wolb2::fuzz
