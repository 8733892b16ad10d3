// The run driver: the program's entry and the platform services it uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>

namespace wolb2 {

// The operating system's date and time of day, as its services deliver
// them (16-bit fields).
struct DosDate {
  std::int16_t year;   // full calendar year, e.g. 1998
  std::int16_t month;  // 1..12
  std::int16_t day;    // 1..31
};
struct DosTime {
  std::int16_t hour, minute, second, hundredths;
};

struct DosDateTime {
  DosDate date;
  DosTime time;
};

// Where the run reads the date and the time of day: one reading gives both,
// so that a run started at midnight never pairs the day before with the
// time after.
struct Clock {
  std::function<DosDateTime()> now;
};

// The system's local date and time.
Clock system_clock();

// How the stations of a run with several threads were computed.
struct StationsComputed {
  int ahead = 0;    // ahead on a thread, and written from its journal
  int in_turn = 0;  // by the committer in the station's turn, no thread having begun it
  int again = 0;    // ahead, then again in turn (it ended the run, or read what changed)
};

// How a run is carried out and meets its process. Nothing here changes a
// byte that the run writes.
struct RunOptions {
  // Set to a signal number (by a signal handler) to stop the run at the
  // next record boundary; exit status 128 + the number.
  const std::atomic<int>* interrupt = nullptr;
  // The console is a terminal: each console record is shown as soon as it
  // is complete.
  bool console_on_terminal = false;
  // Stations computed at once, each on a thread of its own, and written in
  // station order; 1: one after the other.
  int threads = 1;
  // For tests: the output file takes only its first `fail_output_after`
  // bytes; the write that would go beyond them fails as on a full disk.
  std::uint64_t fail_output_after = std::numeric_limits<std::uint64_t>::max();
  // If given: how the stations were computed.
  StationsComputed* computed = nullptr;
  // For tests: the committer computes no station in its turn but waits for
  // the threads, so that every station goes through a journal.
  bool every_station_ahead = false;
  // For tests: opening a file whose path this gives a non-zero errno value
  // for fails as if the system had refused it with that error (0: opens
  // as usual); for faults that cannot be made on the disk, such as a file
  // that root cannot read.
  std::function<int(const std::filesystem::path&)> open_error;
};

// The program's entry: runs in `workdir` (drive C:'s current directory),
// with console output on `out` and diagnostics on `err`; returns the exit
// status (0 DONE, 1 error stop, 255 fatal error of the record layer, 128 +
// the signal number when a signal stopped it).
int WOLB2(const std::filesystem::path& workdir, const Clock& clock, std::ostream& out,
          std::ostream& err, const RunOptions& options = {});

}  // namespace wolb2
