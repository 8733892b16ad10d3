// The worked examples of the record layer, as a table: layouts and values
// to records, records to values, list output and the console.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "records/records.h"
#include "support/support.h"

namespace wolb2::records {
namespace {

using nlohmann::json;
using wolb2::testing::Scratch;

// Loads the table of worked examples, from which EveryCaseHolds picks a check by the case's "op".
// Written cases go to a scratch file and are split back into records, read cases start from a file
// made of the case's records, and list and console cases compare the console text. Each check
// makes its own Io on string streams, so no case sees the units or pending lines of another.
json examples() {
  std::ifstream in(std::string(WOLB2_SOURCE_DIR) + "/tests/records/record-examples.json");
  return json::parse(in);
}

// Reals are kept as text in the table and converted straight to float, with no rounding through
// double.
float real_of(const json& v) { return std::strtof(v.get<std::string>().c_str(), nullptr); }

// Values of a case as the layer takes them (texts kept alive in `texts`).
std::vector<Value> values_of(const json& c, std::vector<std::string>& texts) {
  // The values hold views into these strings. Without the reserve, growth could move the strings
  // and leave earlier views dangling, short texts above all.
  texts.reserve(c["values"].size());
  std::vector<Value> out;
  for (const json& v : c["values"]) {
    if (v.contains("i")) out.emplace_back(v["i"].get<std::int32_t>());
    if (v.contains("f")) out.emplace_back(real_of(v["f"]));
    if (v.contains("a"))
      out.emplace_back(std::string_view(texts.emplace_back(v["a"].get<std::string>())));
  }
  return out;
}

std::vector<std::string> written(const json& c) {
  Scratch dir;
  std::ostringstream console, errors;
  Io io(console, errors);
  std::vector<std::string> texts;
  const std::vector<Value> values = values_of(c, texts);
  const int status = io.run([&] {
    io.connect_new(7, "OUT", dir / "OUT");
    const Layout layout(c["layout"].get<std::string>());
    io.write(7, layout, values);
  });
  EXPECT_EQ(status, 0) << errors.str();
  // Io is still alive here, so this relies on the records having reached the file by the time run
  // returns.
  return wolb2::testing::crlf_records(wolb2::testing::slurp(dir / "OUT"));
}

// List output as the console shows it, and the records it stands for.
void check_list(const json& c) {
  std::ostringstream console, errors;
  Io io(console, errors);
  std::vector<std::string> texts;
  const std::vector<Value> values = values_of(c, texts);
  io.run([&] { io.list(values); });
  std::string shown;
  for (const json& r : c["records"]) {
    const std::string record = r.get<std::string>();
    // The leading blank of a list record is not shown: " X" appears as a line break and then "X".
    // The break after the last record comes from the end of the run.
    ASSERT_EQ(record.substr(0, 1), " ");
    shown += "\r\n" + record.substr(1);
  }
  EXPECT_EQ(console.str(), shown + "\r\n");
}

void check_read(const json& c) {
  Scratch dir;
  std::string file;
  for (const json& r : c["records"]) file += r.get<std::string>() + "\r\n";
  wolb2::testing::put_file(dir / "IN", file);
  std::ostringstream console, errors;
  Io io(console, errors);
  // Items of the kinds the expected values have; start them off with
  // values that no field gives.
  std::vector<std::int32_t> ints(20, -77);
  std::vector<float> reals(20, -77.0f);
  std::vector<std::string> texts(20);
  std::vector<Item> items;
  const json want = c.value("values", json::array());
  for (const json& v : want) {
    // The number of items so far is the index of the next one, so item i lives at index i of the
    // vector of its kind and the other two leave that place unused. The vectors are sized
    // beforehand, so the references stay valid; a case can have at most 20 items.
    if (v.contains("i")) items.emplace_back(ints[items.size()]);
    if (v.contains("f")) items.emplace_back(reals[items.size()]);
    if (v.contains("a")) {
      // The text gets its expected length before the item is made, and the filler shows any
      // character the read leaves alone.
      texts[items.size()] = std::string(v["a"].get<std::string>().size(), '#');
      items.emplace_back(texts[items.size()]);
    }
  }
  // An error case may list no values, so an integer item gives the read something to convert.
  if (c.contains("error")) items.emplace_back(ints[0]);
  ReadResult result = ReadResult::ok;
  const int status = io.run([&] {
    io.connect_existing(3, "IN", dir / "IN");
    // With both paths taken, end of file and bad input come back as the result and do not end the
    // run, so the status is 0 even for error cases.
    result = io.read(3, Layout(c["layout"].get<std::string>()), items, ReadPaths{true, true});
  });
  ASSERT_EQ(status, 0) << errors.str();
  if (c.contains("error")) {
    const std::string e = c["error"];
    EXPECT_EQ(result, e == "eof" ? ReadResult::end_of_file : ReadResult::error);
    return;
  }
  ASSERT_EQ(result, ReadResult::ok);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    if (want[i].contains("i")) {
      EXPECT_EQ(ints[i], want[i]["i"].get<std::int32_t>());
    } else if (want[i].contains("f")) {
      EXPECT_EQ(reals[i], real_of(want[i]["f"]));
    } else {
      EXPECT_EQ(texts[i], want[i]["a"].get<std::string>());
    }
  }
}

void check_console(const json& c) {
  std::ostringstream console, errors;
  Io io(console, errors);
  static const Layout WHOLE("(A)");
  static const Layout EMPTY("()");
  const auto body = [&] {
    for (const json& r : c["records"]) {
      const std::string record = r.get<std::string>();
      // An empty record goes out through the layout without fields and needs no value.
      if (record.empty()) {
        io.write(CONSOLE, EMPTY);
      } else {
        io.write(CONSOLE, WHOLE, {record});
      }
    }
  };
  // The end of run closes the last line, while calling the body directly leaves the console as it
  // stands between records.
  if (c["stop"].get<bool>()) {
    io.run(body);
  } else {
    body();
  }
  EXPECT_EQ(console.str(), c["shown"].get<std::string>());
  EXPECT_EQ(errors.str(), "");
}

TEST(RecordExamples, EveryCaseHolds) {
  const json all = examples();
  // Without this an empty table would pass with nothing checked.
  ASSERT_GT(all["cases"].size(), 0u);
  int n = 0;
  for (const json& c : all["cases"]) {
    SCOPED_TRACE("case " + std::to_string(++n) + ": " + c.dump());
    const std::string op = c["op"];
    if (op == "write") {
      std::vector<std::string> want;
      for (const json& r : c["records"]) want.push_back(r.get<std::string>());
      EXPECT_EQ(written(c), want);
    } else if (op == "list") {
      check_list(c);
    } else if (op == "read") {
      check_read(c);
    } else if (op == "console") {
      check_console(c);
    } else {
      // A misspelt op fails the test here; otherwise the case would be passed over unnoticed.
      ADD_FAILURE() << "unknown op " << op;
    }
  }
}

}  // namespace
}  // namespace wolb2::records
