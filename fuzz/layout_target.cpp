// Fuzz target: a record layout parsed from arbitrary text, then used for
// writing a few values (to a file and to the console) and for reading a few
// records.
//
// Input: the layout text up to a NUL; a control byte (bits 0-2 the number
// of values, bit 3 values of the kinds the layout asks for rather than of
// kinds the input chooses, bits 4-5 the end-of-file and error paths of the
// reads); the values (an integer or the bits of a real: 4 bytes; a text: a
// length byte and its characters); the rest is the file that is read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>

#include "fuzz_support.h"

namespace {

using namespace wolb2;
using records::Item;
using records::Layout;
using records::Value;

// What the console shows of the records of a file: each record's first
// character is its carriage control.
std::string console_of(std::string_view file) {
  std::string shown;
  while (!file.empty()) {
    const std::size_t end = file.find("\r\n");
    const std::string_view record = file.substr(0, end);
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 2);
    const char control = record.empty() ? ' ' : record.front();
    shown += control == '0' ? "\r\n\r\n" : control == '1' ? "\f\r" : control == '+' ? "\r" : "\r\n";
    if (record.size() > 1) shown.append(record.substr(1));
  }
  return shown;
}

bool has_line_ends(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void write_with(const Layout& layout, const std::vector<Value>& values, bool line_ends) {
  const std::filesystem::path path = fuzz::scratch() / "LAYOUT.OUT";
  std::ostringstream out, err;
  records::Io io(out, err);
  const int status = io.run([&] {
    records::Io::Routine scope(io, "FUZZ");
    io.connect_new(20, "LAYOUT.OUT", path);
    io.write(20, layout, values);
    io.write(records::CONSOLE, layout, values);
  });
  const std::string file = fuzz::slurp(path);
  std::filesystem::remove(path);
  if (status == 255) {
    fuzz::check(err.str().find("fatal layout error") != std::string::npos,
                "a write failed otherwise", err.str());
    return;
  }
  fuzz::check(status == 0, "a write ended with a stop", err.str());
  fuzz::check(file.size() >= 2 && file.compare(file.size() - 2, 2, "\r\n") == 0,
              "a record not ended", file);
  // The same records on the console, with their carriage control (and the
  // line end of the pending line at the end of the run).
  if (!line_ends)
    fuzz::check(out.str() == console_of(file) + "\r\n", "the console differs from the file",
                file.substr(0, 2000));
}

void read_with(const Layout& layout, const std::vector<Item::Kind>& kinds,
               const std::vector<std::size_t>& lengths, records::ReadPaths paths,
               std::string_view file) {
  fuzz::ReadItems r(kinds, lengths, 0);
  const std::filesystem::path path = fuzz::memory_file(file);
  std::ostringstream out, err;
  records::Io io(out, err);
  const int status = io.run([&] {
    records::Io::Routine scope(io, "FUZZ");
    io.connect_existing(21, "LAYOUT.IN", path);
    for (int pass = 0; pass < 4; ++pass) io.read(21, layout, r.items, paths);
  });
  for (std::size_t k = 0; k < kinds.size(); ++k)
    fuzz::check(r.texts[k].size() == (kinds[k] == Item::Kind::Text ? lengths[k] : 0),
                "a text item changed length");
  if (status == 255) {
    const std::string e = err.str();
    fuzz::check(e.find("fatal input error") != std::string::npos ||
                    e.find("fatal layout error") != std::string::npos,
                "a read failed otherwise", e);
    return;
  }
  fuzz::check(status == 0, "a read ended with a stop", err.str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::string_view text = in.until_nul();
  std::optional<Layout> layout;
  try {
    layout.emplace(text);
  } catch (const records::Fatal& f) {
    fuzz::check(std::strstr(f.what(), "fatal layout error") != nullptr,
                "a layout refused otherwise", f.what());
    return 0;
  }
  const std::vector<records::Edit>& edits = layout->edits();
  fuzz::check(layout->restart() <= edits.size(), "re-use beyond the layout's end");
  for (const records::Edit& e : edits) {
    if (e.kind == records::Edit::Kind::Text) layout->quoted(e);  // within the text pool
  }

  const std::uint8_t control = in.byte();
  const std::size_t count = control & 7;
  const bool matching = (control & 8) != 0;
  const records::ReadPaths paths{(control & 16) != 0, (control & 32) != 0};
  std::vector<Item::Kind> kinds =
      matching ? fuzz::data_kinds(*layout, count) : std::vector<Item::Kind>();
  while (kinds.size() < count) kinds.push_back(static_cast<Item::Kind>(in.byte() % 3));

  std::vector<std::string> texts(count);
  std::vector<std::size_t> lengths(count, 0);
  std::vector<Value> values;
  bool line_ends = has_line_ends(text);
  for (std::size_t k = 0; k < count; ++k) {
    switch (kinds[k]) {
      case Item::Kind::Integer:
        values.emplace_back(static_cast<std::int32_t>(in.word()));
        break;
      case Item::Kind::Real: {
        const std::uint32_t bits = in.word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        values.emplace_back(f);
        break;
      }
      case Item::Kind::Text:
        texts[k] = std::string(in.take(in.byte() % 40));
        lengths[k] = texts[k].size();
        line_ends = line_ends || has_line_ends(texts[k]);
        values.emplace_back(std::string_view(texts[k]));
        break;
    }
  }
  write_with(*layout, values, line_ends);
  read_with(*layout, kinds, lengths, paths, in.rest());
  return 0;
}
