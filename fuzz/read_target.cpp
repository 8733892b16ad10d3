// Fuzz target: the program's read layouts on arbitrary records.
//
// Input: a control byte (bits 0-2 which layout, bits 3-4 the end-of-file
// and error paths, bits 5-7 how many transfers' worth of items one read
// takes, so that the re-use at the final ")" reads further records), then
// the file, read transfer by transfer until it ends or a read fails.
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz_support.h"

namespace {

using namespace wolb2;
using records::Item;
using records::Layout;

struct ReadLayout {
  const char* text;
  std::size_t items;        // data items of one transfer
  std::size_t text_length;  // the program's length of a text item
};

// Every layout the program reads with, and its text lengths.
constexpr std::array<ReadLayout, 8> LAYOUTS{{
    {"(7X,I5)", 1, 0},
    {"(2(7X,I5))", 2, 0},
    {"(7X,F6.5)", 1, 0},
    {"(7X,A8)", 1, 8},
    {"(7X,A12)", 1, 12},
    {"(7X,A30)", 1, 30},
    {"(I8,2(5X,I4),2(1X,F8.1),F7.0,A18)", 7, 18},
    {"(I8,12(F9.1))", 13, 0},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<Layout, 8> parsed{Layout(LAYOUTS[0].text), Layout(LAYOUTS[1].text),
                                            Layout(LAYOUTS[2].text), Layout(LAYOUTS[3].text),
                                            Layout(LAYOUTS[4].text), Layout(LAYOUTS[5].text),
                                            Layout(LAYOUTS[6].text), Layout(LAYOUTS[7].text)};
  fuzz::Bytes in(data, size);
  const std::uint8_t control = in.byte();
  const std::size_t which = control & 7;
  const records::ReadPaths paths{(control & 8) != 0, (control & 16) != 0};
  const std::size_t transfers = 1 + (control >> 5);
  const Layout& layout = parsed[which];
  const std::size_t text_length = LAYOUTS[which].text_length;

  const std::vector<Item::Kind> kinds = fuzz::data_kinds(layout, LAYOUTS[which].items * transfers);
  fuzz::check(kinds.size() == LAYOUTS[which].items * transfers, "a read layout runs out of items");
  fuzz::ReadItems r(kinds, std::vector<std::size_t>(kinds.size(), text_length), -1);

  const std::filesystem::path path = fuzz::memory_file(in.rest());
  std::ostringstream out, err;
  records::Io io(out, err);
  std::size_t reads = 0;
  const int status = io.run([&] {
    records::Io::Routine scope(io, "FUZZ");
    io.connect_existing(12, "FUZZ.IN", path);
    records::ReadResult result = records::ReadResult::ok;
    while (result != records::ReadResult::end_of_file) {
      result = io.read(12, layout, r.items, paths);
      ++reads;
      fuzz::check(result == records::ReadResult::ok ||
                      (result == records::ReadResult::end_of_file && paths.end_of_file) ||
                      (result == records::ReadResult::error && paths.error),
                  "a read took a path it was not given");
      fuzz::check(reads <= size + 2, "more reads than the file has records");
    }
  });
  for (std::size_t k = 0; k < kinds.size(); ++k)
    fuzz::check(r.texts[k].size() == (kinds[k] == Item::Kind::Text ? text_length : 0),
                "a text item changed length");
  if (status == 255) {
    fuzz::check(err.str().find("fatal input error") != std::string::npos, "a read failed otherwise",
                err.str());
    return 0;
  }
  fuzz::check(status == 0 && paths.end_of_file, "a read loop ended otherwise", err.str());
  return 0;
}
