// Whole runs of a network folder, captured byte for byte so that two runs
// can be compared: the exit status, the console, the error stream, the two
// streams as one terminal shows them, and every file the run created.
// Networks are generated (bench/full_run_fixture.h) and then damaged on
// purpose by the small editors below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>

#include "driver/driver.h"
#include "full_run_fixture.h"
#include "support/threads.h"

namespace wolb2::testing {

struct WholeRun {
  int status = -1;
  std::string console, errors;
  // The console and the error stream together, in the order the run wrote
  // them (what a terminal shows with both streams on it).
  std::string both;
  // Every file the run created, by its path relative to the run folder.
  std::map<std::string, std::string> created;
  // How its stations were computed (with several threads).
  StationsComputed computed;
};

struct RunSetup {
  RunOptions options = [] {
    RunOptions o;
    o.threads = test_threads();
    return o;
  }();
  // The console takes only this many bytes; the next write fails (a full
  // disk or a closed pipe behind standard output).
  std::size_t console_limit = std::numeric_limits<std::size_t>::max();
};

// Runs the program on a fresh copy of `network` (15 March 1998, 10:42)
// and removes the copy afterwards.
WholeRun run_network(const std::filesystem::path& network, const RunSetup& setup = {});

// Empty when the two runs wrote the same bytes everywhere and ended with
// the same status; otherwise where they first differ.
std::string differences(const WholeRun& expected, const WholeRun& actual);

// The output file of a run (the only file it creates), or "" if none.
std::string output_of(const WholeRun& run);

// A generated network in a folder of its own, removed with the object.
class GeneratedNetwork {
 public:
  explicit GeneratedNetwork(const bench::FullRun& shape);
  ~GeneratedNetwork();
  GeneratedNetwork(const GeneratedNetwork&) = delete;
  GeneratedNetwork& operator=(const GeneratedNetwork&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path data_file(int station) const;  // 1-based
  std::filesystem::path header_file() const;
  std::filesystem::path control_file() const;

 private:
  std::filesystem::path dir_;
};

// A generated network of `stations` stations that differ from one another,
// 1901 to 1990, forecast from 1961 to 1990 with two frequencies and the
// five-year predictor, with the sub-periods 1901-1930 and 1931-1960.
bench::FullRun varied_network(int stations, unsigned seed);

// Station `station`'s data end in `last_year` or, if its file lacks that
// year, in the last year before it (its data file and its header record).
void end_station_at(const GeneratedNetwork& net, int station, int last_year);

// The July field (the run's month) of the data record of `year`, if the
// file holds one, becomes `field9` (9 columns).
void set_july(const std::filesystem::path& data, int year, const std::string& field9);

// Editors of a network's text files, one record (line) at a time.
std::string file_text(const std::filesystem::path& file);
void set_file_text(const std::filesystem::path& file, const std::string& text);
// Replaces record `record` (1-based) of the file by `text` (given without
// its line end; it gets CR LF).
void replace_record(const std::filesystem::path& file, std::size_t record, const std::string& text);
void remove_record(const std::filesystem::path& file, std::size_t record);
// Keeps the first `records` records of the file.
void keep_records(const std::filesystem::path& file, std::size_t records);
// Record `record` (1-based) of the file, without its line end.
std::string record_of(const std::filesystem::path& file, std::size_t record);
std::size_t record_count(const std::filesystem::path& file);

}  // namespace wolb2::testing
