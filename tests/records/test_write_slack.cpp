// The write slack: the editors store nothing before their field and,
// whatever its width, nothing beyond WRITE_SLACK columns from its start or
// its end, whichever is further; a record's walk stores nothing beyond the
// room its sink gave it and the slack after. Records are built inside a
// large buffer, where the sanitizers would not see a store too far, so each
// field and record here lies between guard regions that are checked after
// every write, over many random fields, values and layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/edit_out.h"
#include "records/records.h"
#include "records/transfer.h"

#ifndef WOLB2_PROPERTY_CASES
#define WOLB2_PROPERTY_CASES 1000000  // fewer under the sanitizers (see CMakeLists.txt)
#endif

namespace wolb2::records {
namespace {

using edit::WRITE_SLACK;

constexpr long CASES = WOLB2_PROPERTY_CASES;
constexpr std::size_t GUARD = 64;
constexpr char UNTOUCHED = '\x5a';

// Values of every kind: any bit pattern (not-a-number and the infinities
// among them), few binary digits, magnitudes the trace lines show.
float any_real(std::mt19937& random) {
  switch (random() % 3) {
    case 0:
      return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    case 1:
      return std::ldexp(static_cast<float>(static_cast<std::int32_t>(random() % 200001) - 100000),
                        -static_cast<int>(random() % 24));
    default:
      return std::uniform_real_distribution<float>(-1.0f, 1.0f)(random) *
             std::pow(10.0f, static_cast<float>(random() % 14) - 6.0f);
  }
}

std::int32_t any_integer(std::mt19937& random) {
  return static_cast<std::int32_t>(random()) >> (random() % 32);
}

std::string any_text(std::mt19937& random, std::size_t longest) {
  return std::string(random() % (longest + 1), static_cast<char>('a' + random() % 26));
}

// An area with guard regions before and after `room` characters.
class Guarded {
 public:
  explicit Guarded(std::size_t room) : bytes_(GUARD + room + GUARD, UNTOUCHED) {}
  char* begin() { return bytes_.data() + GUARD; }
  // True when nothing before the area and nothing after its first `used`
  // characters was stored.
  bool intact(std::size_t used) const {
    const auto untouched = [](char c) { return c == UNTOUCHED; };
    return std::all_of(bytes_.begin(), bytes_.begin() + GUARD, untouched) &&
           std::all_of(bytes_.begin() + std::ptrdiff_t(GUARD + used), bytes_.end(), untouched);
  }

 private:
  std::vector<char> bytes_;
};

TEST(WriteSlack, EditorsStayWithinTheFieldAndTheSlack) {
  std::mt19937 random(11);
  constexpr int kWidest = 40;
  for (long i = 0; i < CASES; ++i) {
    const int width = 1 + static_cast<int>(random() % kWidest);
    const int digits = static_cast<int>(random() % 13);  // beyond 9: the exact path
    Guarded area(kWidest + WRITE_SLACK);
    char* field = area.begin();
    const int editor = static_cast<int>(i % 6);
    int shown = width;
    switch (editor) {
      case 0:
        edit::integer(field, width, any_integer(random));
        break;
      case 1:
        edit::fixed(field, width, digits, any_real(random));
        break;
      case 2:
        edit::exponent(field, width, digits, any_real(random));
        break;
      case 3:
        edit::general(field, width, std::max(digits, 1), any_real(random));
        break;
      case 4:
        edit::text(field, width, any_text(random, 50));
        break;
      default:
        edit::list_real(field, any_real(random));
        shown = edit::LIST_REAL_WIDTH;
        break;
    }
    ASSERT_TRUE(area.intact(std::max<std::size_t>(std::size_t(shown), WRITE_SLACK)))
        << "editor " << editor << " width " << width << " digits " << digits;
  }
}

// A sink that gives every record exactly the room asked for and the slack,
// between guard regions, and checks them when the record ends.
class GuardedSink final : public detail::RecordSink {
 public:
  char* begin_record(std::size_t columns) override {
    area_ = std::make_unique<Guarded>(columns + SLACK);
    room_ = columns + SLACK;
    return area_->begin();
  }
  void end_record(std::size_t length) override {
    EXPECT_LE(length + SLACK, room_);
    intact_ = intact_ && area_->intact(room_);
  }
  bool intact() const { return intact_; }

 private:
  std::unique_ptr<Guarded> area_;
  std::size_t room_ = 0;
  bool intact_ = true;
};

// A random layout and values for it: quoted texts (short and long), skips,
// every data edit with random widths, bare A, repeats and groups, and
// sometimes fewer values than the layout takes.
struct RandomWrite {
  std::string layout;
  std::vector<std::string> texts;
  std::vector<Value> values;
};

RandomWrite random_write(std::mt19937& random) {
  RandomWrite w;
  w.texts.reserve(16);
  std::string items;
  const int count = 1 + static_cast<int>(random() % 8);
  for (int k = 0; k < count; ++k) {
    if (!items.empty()) items += ',';
    const int width = 1 + static_cast<int>(random() % 24);
    const int digits = static_cast<int>(random() % std::min(width, 10));
    switch (random() % 7) {
      case 0:
        items.append("'q").append(any_text(random, 30)).append("'");
        break;
      case 1:
        items.append(std::to_string(width)).append("X");
        break;
      case 2:
        items.append("I").append(std::to_string(width));
        w.values.emplace_back(any_integer(random));
        break;
      case 3:
        items.append("F").append(std::to_string(width)).append(".").append(std::to_string(digits));
        w.values.emplace_back(any_real(random));
        break;
      case 4:
        items.append("G")
            .append(std::to_string(width))
            .append(".")
            .append(std::to_string(std::max(digits, 1)));
        w.values.emplace_back(any_real(random));
        break;
      case 5:
        items.append("2(E")
            .append(std::to_string(std::max(width, 6)))
            .append(".")
            .append(std::to_string(std::max(digits, 1)))
            .append(")");
        w.values.emplace_back(any_real(random));
        w.values.emplace_back(any_real(random));
        break;
      default:
        items.append("A");
        if (random() % 2) items.append(std::to_string(width));
        w.texts.push_back(any_text(random, 30));
        w.values.emplace_back(std::string_view(w.texts.back()));
        break;
    }
  }
  w.layout = "(" + items + ")";
  if (!w.values.empty() && random() % 4 == 0)
    w.values.erase(w.values.begin() + std::ptrdiff_t(random() % w.values.size()), w.values.end());
  return w;
}

TEST(WriteSlack, RecordsStayWithinTheirRoomAndTheSlack) {
  std::mt19937 random(12);
  for (long i = 0; i < CASES / 10; ++i) {
    const RandomWrite w = random_write(random);
    const Layout layout(w.layout);
    GuardedSink sink;
    detail::write_records(layout, w.values, sink);
    ASSERT_TRUE(sink.intact()) << w.layout;
  }
}

}  // namespace
}  // namespace wolb2::records
