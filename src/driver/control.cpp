// The control file: one value (or pair) per record at column 8, in a fixed
// order, each echoed on the console as it is read.
#include "driver/control.h"

#include <vector>

namespace wolb2 {

namespace {

using records::Io;
using records::Item;
using records::Value;

Value value_of(const Item& item) {
  switch (item.kind()) {
    case Item::Kind::Integer:
      return item.integer();
    case Item::Kind::Real:
      return item.real();
    case Item::Kind::Text:
      break;
  }
  return std::string_view(item.text());
}

// Reads each record on channel LUNIN and echoes it; an error line stops
// the run.
struct EchoingReader {
  Io& io;

  void value(const records::Layout& layout, const char* label, Item item) {
    io.read(LUNIN, layout, {item});
    io.list({label, value_of(item)});
  }

  void entry(const records::Layout& layout, std::int32_t I,
             std::initializer_list<const char*> labels, std::initializer_list<Item> items) {
    if (io.read(LUNIN, layout, items, {.end_of_file = true}) != records::ReadResult::ok) return;
    std::vector<Value> echo = {"I=", I};
    const Item* item = items.begin();
    for (const char* label : labels) {
      echo.push_back(label);
      echo.push_back(value_of(*item++));
    }
    io.list(echo);
  }

  [[noreturn]] void reject(std::initializer_list<Value> line) {
    io.list(line);
    io.stop();
  }
};

}  // namespace

const ControlLayouts& control_layouts() {
  static const ControlLayouts layouts;
  return layouts;
}

void read_control(Io& io, const std::filesystem::path& workdir, RunParameters& P) {
  io.connect_existing(LUNIN, CONTROL_FILE, find_existing(workdir, CONTROL_FILE));
  EchoingReader reader{io};
  read_control_records(reader, P);
}

}  // namespace wolb2
