/*
 * Runs the program on a scratch copy of a network and keeps what it wrote, so that two runs can be
 * compared as plain data. A run snapshots the files before and after, and the difference becomes
 * the created files. The record editors all work one way: they read the whole file, split it into
 * records that keep their line ends, change one and write everything back, so the bytes of
 * untouched records survive. Record numbers are 1-based throughout.
 */
#include "whole_run.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "run_fixture.h"

namespace wolb2::testing {

namespace fs = std::filesystem;

namespace {

// One of the run's two streams: what it is given goes to its own text and
// to the text of both streams. The console may refuse bytes beyond a limit,
// as a full disk or a closed pipe does.
class Capture : public std::streambuf {
 public:
  // Holds references only, so the strings must outlive the buffer. The limit counts this stream's
  // own text, not the joint one.
  Capture(std::string& own, std::string& both, std::size_t limit)
      : own_(own), both_(both), limit_(limit) {}

 protected:
  int overflow(int c) override {
    // Any value other than eof means success, so a call with nothing to store returns 0.
    if (c == traits_type::eof()) return 0;
    const char ch = static_cast<char>(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10, 8 bytes held
    // and 5 offered, 2 are taken and 2 is returned; the short count makes the ostream fail.
    // Refused bytes reach neither text.
    const std::size_t room = limit_ - std::min(limit_, own_.size());
    const std::size_t take = std::min(room, static_cast<std::size_t>(n));
    own_.append(s, take);
    both_.append(s, take);
    return static_cast<std::streamsize>(take);
  }

 private:
  std::string& own_;
  std::string& both_;
  std::size_t limit_;
};

// Keys are relative paths with forward slashes, so snapshots taken at different times or in
// different folders match up. Folders themselves are not listed.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = read_bytes(e.path());
  return files;
}

fs::path fresh_dir(const char* kind) {
  // The process id separates test processes running side by side, the serial the folders within
  // one process. A folder left by an earlier process with the same id is cleared first.
  static std::atomic<int> serial{0};
  const fs::path dir =
      fs::temp_directory_path() / ("wolb2-" + std::string(kind) + "-" + std::to_string(::getpid()) +
                                   "-" + std::to_string(serial++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

WholeRun run_network(const fs::path& network, const RunSetup& setup) {
  const fs::path dir = fresh_dir("run");
  fs::copy(network, dir, fs::copy_options::recursive);
  // Taken before the run, since the program works in this same folder.
  const auto inputs = files_under(dir);

  WholeRun run;
  {
    Capture console(run.console, run.both, setup.console_limit);
    // Without a limit, so diagnostics still arrive once the console refuses bytes.
    Capture errors(run.errors, run.both, std::numeric_limits<std::size_t>::max());
    std::ostream out(&console), err(&errors);
    // A copy, because the caller's setup is const and the result must point into this run.
    RunOptions options = setup.options;
    options.computed = &run.computed;
    run.status = WOLB2(dir, fixed_clock(), out, err, options);
  }
  // Diagnostics show where a file lies: the run folder stands as WORKDIR.
  for (std::string* text : {&run.console, &run.errors, &run.both})
    for (auto at = text->find(dir.string()); at != std::string::npos;
         at = text->find(dir.string(), at))
      text->replace(at, dir.string().size(), "WORKDIR");
  for (auto& [name, bytes] : files_under(dir)) {
    const auto before = inputs.find(name);
    // An input whose bytes changed counts as created too, so a run that alters its inputs shows up
    // in the comparison.
    if (before == inputs.end() || before->second != bytes) run.created[name] = std::move(bytes);
  }
  fs::remove_all(dir);
  return run;
}

// How the stations were computed is not compared, so runs with different thread counts can still
// be equal.
std::string differences(const WholeRun& expected, const WholeRun& actual) {
  std::string d;
  if (expected.status != actual.status)
    d += "status " + std::to_string(expected.status) + " against " + std::to_string(actual.status) +
         "\n";
  const auto compare = [&](const char* what, const std::string& a, const std::string& b) {
    const std::string at = first_difference(a, b);
    if (!at.empty()) d += std::string(what) + ": " + at + "\n";
  };
  compare("console", expected.console, actual.console);
  compare("stderr", expected.errors, actual.errors);
  compare("console and stderr together", expected.both, actual.both);
  for (const auto& [name, bytes] : expected.created) {
    const auto other = actual.created.find(name);
    if (other == actual.created.end()) {
      d += name + " was not created\n";
    } else {
      compare(name.c_str(), bytes, other->second);
    }
  }
  // The loop above finds missing and differing files; this one finds the extra ones.
  for (const auto& [name, bytes] : actual.created)
    if (!expected.created.count(name)) d += name + " was created but not expected\n";
  return d;
}

std::string output_of(const WholeRun& run) {
  // The map is sorted, so with several files this is the first by path.
  return run.created.empty() ? std::string() : run.created.begin()->second;
}

GeneratedNetwork::GeneratedNetwork(const bench::FullRun& shape) : dir_(fresh_dir("network")) {
  bench::write_full_run_fixture(dir_, shape);
}

GeneratedNetwork::~GeneratedNetwork() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

fs::path GeneratedNetwork::data_file(int station) const {
  return dir_ / "DAT" / bench::full_run_data_file(station);
}
fs::path GeneratedNetwork::header_file() const { return dir_ / "WOLB" / "STATIONS.HDR"; }
fs::path GeneratedNetwork::control_file() const { return dir_ / "WOLB" / "WOLB.NL"; }

std::string file_text(const fs::path& file) { return read_bytes(file); }

void set_file_text(const fs::path& file, const std::string& text) {
  // Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement, so
  // a read that follows sees the new text.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

namespace {

// The records of a file with their line ends (the last may have none).
std::vector<std::string> records_with_ends(const fs::path& file) {
  const std::string all = read_bytes(file);
  std::vector<std::string> records;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    // "A\r\nB" gives "A\r\n" and "B"; an empty file gives no records.
    const std::size_t next = end == std::string::npos ? all.size() : end + 1;
    records.push_back(all.substr(at, next - at));
    at = next;
  }
  return records;
}

void write_records(const fs::path& file, const std::vector<std::string>& records) {
  std::string all;
  for (const std::string& r : records) all += r;
  set_file_text(file, all);
}

std::string without_end(std::string r) {
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  return r;
}

}  // namespace

void replace_record(const fs::path& file, std::size_t record, const std::string& text) {
  std::vector<std::string> records = records_with_ends(file);
  // A record number of 0 wraps to a huge index, so at() throws for it as for one past the end.
  records.at(record - 1) = text + "\r\n";
  write_records(file, records);
}

void remove_record(const fs::path& file, std::size_t record) {
  std::vector<std::string> records = records_with_ends(file);
  // The record must exist: erase does not check its position as at() does.
  records.erase(records.begin() + static_cast<long>(record - 1));
  write_records(file, records);
}

void keep_records(const fs::path& file, std::size_t count) {
  std::vector<std::string> records = records_with_ends(file);
  // The min keeps resize from adding empty records when the file is shorter.
  records.resize(std::min(count, records.size()));
  write_records(file, records);
}

std::string record_of(const fs::path& file, std::size_t record) {
  return without_end(records_with_ends(file).at(record - 1));
}

std::size_t record_count(const fs::path& file) { return records_with_ends(file).size(); }

bench::FullRun varied_network(int stations, unsigned seed) {
  bench::FullRun f;
  f.stations = stations;
  f.first_year = 1901;
  f.last_year = 1990;
  f.IFIRST = 1961;
  f.ILAST = 1990;
  f.NFREQ = 2;
  f.NTREND = 1;
  f.periods = {{1901, 1930}, {1931, 1960}};
  f.varied = true;
  f.seed = seed;
  return f;
}

void end_station_at(const GeneratedNetwork& net, int station, int last_year) {
  const fs::path data = net.data_file(station);
  // Goes from the last record to the first, so a removal does not shift those still to be visited.
  for (std::size_t r = record_count(data); r >= 1; --r)
    if (std::atoi(record_of(data, r).substr(0, 8).c_str()) > last_year) remove_record(data, r);
  std::string header = record_of(net.header_file(), std::size_t(station));
  // Copies the year from columns 5 to 8 of the last data record left into columns 23 to 26 of the
  // header. At least one record must remain, or record_of throws.
  header.replace(22, 4, record_of(data, record_count(data)).substr(4, 4));
  replace_record(net.header_file(), std::size_t(station), header);
}

void set_july(const fs::path& data, int year, const std::string& field9) {
  for (std::size_t r = 1; r <= record_count(data); ++r) {
    std::string rec = record_of(data, r);
    if (std::atoi(rec.substr(0, 8).c_str()) != year) continue;
    // The year takes 8 columns and each month 9, so July starts after six months at offset 8 + 54
    // = 62. A field of another width would shift the months after it.
    rec.replace(8 + 9 * 6, 9, field9);
    replace_record(data, r, rec);
    return;
  }
}

}  // namespace wolb2::testing
