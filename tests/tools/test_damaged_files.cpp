// The table of damaged files: a forecast output file cut after every one of
// its lines and inside lines, with chunks of lines lost, repeated or moved,
// and with damaged labels. Each reads to exit 0 only where the file is still
// what a run writes: whole, or cut (or its chunks lost, repeated, moved)
// exactly between two stations' groups, which no reader can tell from a
// run of fewer stations. Every other one is a problem at a line.
//
// The test runs the table on the fixture network's file. With
// WOLB2_DAMAGE_FILE set to another output file (the example network's), it
// runs the table on that one too and prints the figures.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "tests/tools/tools_test_util.h"
#include "tools/output_file.h"

namespace wolb2::tools {
namespace {

using testing::lines_of;
using testing::network_file;

struct Tally {
  long runs = 0, problems = 0, with_line = 0, whole = 0;
  std::vector<std::string> wrong;  // a damaged file that read whole, or a sound one that did not
  void add(const Tally& t) {
    runs += t.runs, problems += t.problems, with_line += t.with_line, whole += t.whole;
    for (const auto& w : t.wrong)
      if (wrong.size() < 20) wrong.push_back(w);
  }
};

class DamageTable {
 public:
  explicit DamageTable(const std::string& text) : lines_(lines_of(text)) {
    // Where a station's group begins: a file cut there ends between two
    // stations.
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].size() == 69 &&
          lines_[i + 1 < lines_.size() ? i + 1 : i].rfind("DATE IS", 0) == 0)
        boundary_.push_back(i);
    boundary_.push_back(lines_.size());
  }

  bool boundary(std::size_t i) const {
    return std::binary_search(boundary_.begin(), boundary_.end(), i);
  }
  std::size_t size() const { return lines_.size(); }
  std::size_t stations() const { return boundary_.size() - 1; }

  // Reads the lines and tallies the outcome against what is due: `sound`
  // files (whole stations only) must read whole, the others must not.
  void read(const std::vector<const std::string*>& lines, bool sound, const std::string& what,
            Tally& t) const {
    std::string text;
    for (const std::string* l : lines) text.append(*l).append("\r\n");
    read_text(text, sound && !lines.empty(), what, t);
  }

  void read_text(const std::string& text, bool sound, const std::string& what, Tally& t) const {
    struct : Sink {
    } ignore;
    std::size_t at = 0;
    const auto problem = read_output_file(
        [&](char* buffer, std::size_t size) {
          const std::size_t n = std::min(size, text.size() - at);
          std::copy_n(text.data() + at, n, buffer);
          at += n;
          return n;
        },
        ignore);
    ++t.runs;
    if (problem) {
      ++t.problems;
      if (problem->line > 0) ++t.with_line;
      if (sound && t.wrong.size() < 20)
        t.wrong.push_back(what + ": " + std::to_string(problem->line) + ": " + problem->message);
    } else {
      ++t.whole;
      if (!sound && t.wrong.size() < 20) t.wrong.push_back(what + " reads whole");
    }
  }

  std::vector<const std::string*> all() const {
    std::vector<const std::string*> v;
    for (const auto& l : lines_) v.push_back(&l);
    return v;
  }

  // The file cut after each of its lines (and before the first).
  Tally line_cuts(std::size_t from, std::size_t step) const {
    Tally t;
    const auto v = all();
    for (std::size_t n = from; n <= lines_.size(); n += step)
      read({v.begin(), v.begin() + static_cast<long>(n)}, boundary(n),
           "cut after line " + std::to_string(n), t);
    return t;
  }

  // The file cut inside a line: the last line has no line end.
  Tally byte_cuts(unsigned seed, int count) const {
    Tally t;
    std::mt19937 random(seed);
    std::string text;
    for (const auto& l : lines_) text.append(l).append("\r\n");
    for (int k = 0; k < count; ++k) {
      std::size_t cut = std::uniform_int_distribution<std::size_t>(1, text.size() - 1)(random);
      if (text[cut - 1] == '\n') --cut;  // inside a line, or between its CR and LF
      read_text(text.substr(0, cut), false, "cut at byte " + std::to_string(cut), t);
    }
    return t;
  }

  // A chunk of lines [a, b) lost, repeated after itself, or moved to c.
  enum class Chunk { lost, repeated, moved };
  Tally chunks(Chunk kind, unsigned seed, int count) const {
    Tally t;
    std::mt19937 random(seed);
    const auto v = all();
    const std::size_t n = lines_.size();
    for (int k = 0; k < count; ++k) {
      // Chunk lengths from one line to a few stations' worth, more of them short.
      const double scale =
          std::uniform_real_distribution<double>(0, std::log(double(n) / 2))(random);
      const std::size_t len = std::max<std::size_t>(1, static_cast<std::size_t>(std::exp(scale)));
      const std::size_t a = std::uniform_int_distribution<std::size_t>(0, n - len)(random);
      const std::size_t b = a + len;
      std::vector<const std::string*> edited;
      bool sound = boundary(a) && boundary(b);
      std::string what;
      if (kind == Chunk::lost) {
        edited.assign(v.begin(), v.begin() + static_cast<long>(a));
        edited.insert(edited.end(), v.begin() + static_cast<long>(b), v.end());
        what = "lines " + std::to_string(a + 1) + "-" + std::to_string(b) + " lost";
      } else if (kind == Chunk::repeated) {
        edited.assign(v.begin(), v.begin() + static_cast<long>(b));
        edited.insert(edited.end(), v.begin() + static_cast<long>(a), v.end());
        what = "lines " + std::to_string(a + 1) + "-" + std::to_string(b) + " repeated";
      } else {
        std::vector<const std::string*> rest(v.begin(), v.begin() + static_cast<long>(a));
        rest.insert(rest.end(), v.begin() + static_cast<long>(b), v.end());
        const std::size_t c = std::uniform_int_distribution<std::size_t>(0, rest.size())(random);
        if (c == a) continue;  // put back where it was
        edited.assign(rest.begin(), rest.begin() + static_cast<long>(c));
        edited.insert(edited.end(), v.begin() + static_cast<long>(a),
                      v.begin() + static_cast<long>(b));
        edited.insert(edited.end(), rest.begin() + static_cast<long>(c), rest.end());
        // The place it goes to is a boundary of the file without the chunk.
        const std::size_t at_original = c < a ? c : c + len;
        sound = sound && boundary(at_original);
        what = "lines " + std::to_string(a + 1) + "-" + std::to_string(b) + " moved";
      }
      read(edited, sound, what, t);
    }
    return t;
  }

  // A character of a line's label (its first five columns; of a station
  // header record, whose first columns are the station's number, none)
  // changed.
  Tally labels(std::size_t from, std::size_t step) const {
    Tally t;
    const auto v = all();
    for (std::size_t i = from; i < lines_.size(); i += step) {
      if (boundary(i)) continue;
      const std::string& line = lines_[i];
      const std::size_t col = i % std::min<std::size_t>(5, line.size());
      std::string damaged = line;
      const char c = line[col];
      damaged[col] = c == ' '               ? 'X'
                     : c >= '0' && c <= '9' ? (c == '9' ? '0' : c + 1)
                     : c == 'Z'             ? 'A'
                     : c >= 'A' && c <= 'Y' ? c + 1
                                            : ' ';
      if (damaged[col] == c) continue;
      auto edited = v;
      edited[i] = &damaged;
      read(edited, false, "label of line " + std::to_string(i + 1) + " damaged", t);
    }
    return t;
  }

 private:
  std::vector<std::string> lines_;
  std::vector<std::size_t> boundary_;
};

// Runs `part(k)` for k = 0 .. parts - 1 side by side and sums the tallies.
Tally in_parallel(unsigned parts, const std::function<Tally(unsigned)>& part) {
  std::vector<Tally> tallies(parts);
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < parts; ++k) threads.emplace_back([&, k] { tallies[k] = part(k); });
  for (auto& th : threads) th.join();
  Tally all;
  for (const Tally& t : tallies) all.add(t);
  return all;
}

void expect_sound(const char* kind, const Tally& t) {
  EXPECT_TRUE(t.wrong.empty()) << kind << ": " << t.wrong.size() << " wrong, for example "
                               << t.wrong.front();
  EXPECT_EQ(t.runs, t.problems + t.whole) << kind;
}

std::string row(const char* kind, const Tally& t) {
  return std::string(kind) + ": " + std::to_string(t.runs) + " files, " +
         std::to_string(t.problems) + " with a problem (" + std::to_string(t.with_line) +
         " at a line), " + std::to_string(t.whole) + " read whole\n";
}

// The whole table, side by side in `parts` threads.
std::string run_table(const std::string& text, unsigned parts, int random_count) {
  const DamageTable table(text);
  std::string report =
      std::to_string(table.size()) + " lines, " + std::to_string(table.stations()) + " stations\n";
  const auto run = [&](const char* kind, const std::function<Tally(unsigned)>& part) {
    const Tally t = in_parallel(parts, part);
    expect_sound(kind, t);
    report += row(kind, t);
  };
  run("every line cut", [&](unsigned k) { return table.line_cuts(k, parts); });
  run("cut inside a line",
      [&](unsigned k) { return table.byte_cuts(100 + k, random_count / parts); });
  run("a chunk lost", [&](unsigned k) {
    return table.chunks(DamageTable::Chunk::lost, 200 + k, random_count / parts);
  });
  run("a chunk repeated", [&](unsigned k) {
    return table.chunks(DamageTable::Chunk::repeated, 300 + k, random_count / parts);
  });
  run("a chunk moved", [&](unsigned k) {
    return table.chunks(DamageTable::Chunk::moved, 400 + k, random_count / parts);
  });
  run("a damaged label", [&](unsigned k) { return table.labels(k, parts); });
  return report;
}

TEST(DamagedFiles, NeverReadAsWholeUnlessCutBetweenStations) {
  const std::string report = run_table(network_file(), 8, 4000);
  std::cout << report;
}

TEST(DamagedFiles, TheFileNamedByWOLB2_DAMAGE_FILE) {
  const char* file = std::getenv("WOLB2_DAMAGE_FILE");
  if (file == nullptr) GTEST_SKIP() << "set WOLB2_DAMAGE_FILE to run the table on another file";
  const unsigned parts = std::max(1u, std::thread::hardware_concurrency());
  std::cout << file << ": " << run_table(testing::read_file(file), parts, 48000);
}

}  // namespace
}  // namespace wolb2::tools
